// What every command body works with, and what it answers.
//
// A CommandContext is built once by whoever runs the dispatcher (the desktop shell, dz-headless,
// a test) and shared read-only by all command threads: the one shared download manager, the
// platform (file opener, file manager, folder picker) and the URL prober.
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
  Host* platform = nullptr;  // must outlive every command; only its desktop services are used
  EngineProbe probe;
};

using CommandResult = Result<nlohmann::ordered_json>;
using CommandBody = CommandResult (*)(CommandContext& context, const CommandArgs& args);

}  // namespace dz
