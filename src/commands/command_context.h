// What every command body works with, and what it answers.
//
// A CommandContext is what one command runs with: the one shared download manager, the platform
// that received the call (file opener, file manager, folder picker) and the URL prober. Without a
// platform the desktop commands answer as a platform without a display would.
//
// A body reads its arguments (CommandArgs), does its work on the calling thread (it may block on
// locks, files, the network or the user) and returns a CommandResult: the answer as a JSON value,
// or the error text the page receives. Bodies never throw for expected failures.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "commands/command_args.h"
#include "download_manager/download_manager.h"
#include "engine/engine_probe.h"
#include "models/result.h"

namespace dz {

class Host;

struct CommandContext {
  std::shared_ptr<DownloadManager> manager;
  Host* platform = nullptr;  // outlives the command; only its desktop services are used
  EngineProbe probe;
};

using CommandResult = Result<nlohmann::ordered_json>;
using CommandBody = CommandResult (*)(CommandContext& context, const CommandArgs& args);

}  // namespace dz
