// The page's host object, injected before any page script runs.
//
//   window.__DZ_HOST__.invoke(command, args) -> Promise
//   window.__DZ_HOST__.invokeRaw(command, args) -> Promise<string>
//   window.__DZ_HOST__.onNotice(listener(kind, detail)) -> stop listening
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

  // Notices the host has for the user (a save that failed, a file set aside at start-up). Each
  // reaches the page once: one that comes before the page listens is kept until it does. There is
  // one listener at a time; a new one replaces the last.
  const heldNotices = [];
  let noticeListener = null;
  function onNotice(listener) {
    if (typeof listener !== 'function') return () => {};
    noticeListener = listener;
    while (noticeListener === listener && heldNotices.length > 0) {
      const [kind, detail] = heldNotices.shift();
      listener(kind, detail);
    }
    return () => {
      if (noticeListener === listener) noticeListener = null;
    };
  }
  function notice(kind, detail) {
    if (noticeListener) {
      noticeListener(String(kind), String(detail));
    } else {
      heldNotices.push([String(kind), String(detail)]);
    }
  }

  Object.defineProperty(window, '__DZ_HOST__', {
    value: Object.freeze({ invoke, invokeRaw, onNotice }),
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

  // Only the host calls this.
  Object.defineProperty(window, '__DZ_NOTICE__', {
    value: notice,
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
