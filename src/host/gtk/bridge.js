// The page's host object, injected before any page script runs.
//
//   window.__DZ_HOST__.invoke(command, args) -> Promise
//   window.__DZ_HOST__.invokeRaw(command, args) -> Promise<string>
//
// `args` is a plain object (keys with undefined values are left out; omitted means {}). invoke's
// promise resolves with the command's JSON value, or rejects with the command's error text (a
// string); invokeRaw's resolves with the reply envelope's text, for the page to parse where it
// likes (a long list parses in a worker). Values travel as JSON text in both directions; nothing
// is evaluated.
(() => {
  'use strict';
  const channel = window.webkit?.messageHandlers?.dirozadorira;
  if (!channel || Object.prototype.hasOwnProperty.call(window, '__DZ_HOST__')) return;

  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;

  // Resolves with the reply envelope's text, unparsed.
  function invokeRaw(command, args) {
    let message;
    try {
      message = stringify({ cmd: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(`invalid args for command ${String(command)}: ${String(error)}`);
    }
    return post(message).then(String);
  }

  function invoke(command, args) {
    return invokeRaw(command, args).then((text) => {
      const envelope = parse(text);
      if (envelope.ok === true) return envelope.value;
      throw String(envelope.error);
    });
  }

  Object.defineProperty(window, '__DZ_HOST__', {
    value: Object.freeze({ invoke, invokeRaw }),
    enumerable: false,
    configurable: false,
    writable: false,
  });

  // A file dropped on the window reaches the page only as its URL, never as a File, so the host
  // reads the first dropped file itself and hands its text over here: the page then sees a drop
  // of that file at the point where it was dropped. Only the host calls this.
  const DataTransferType = window.DataTransfer;
  const DragEventType = window.DragEvent;
  const FileType = window.File;
  function dropFile(x, y, name, text) {
    const data = new DataTransferType();
    data.items.add(new FileType([String(text)], String(name)));
    const target = document.elementFromPoint(x, y) ?? document.documentElement;
    target.dispatchEvent(
      new DragEventType('drop', { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, dataTransfer: data }),
    );
  }

  Object.defineProperty(window, '__DZ_DROP_FILE__', {
    value: dropFile,
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
