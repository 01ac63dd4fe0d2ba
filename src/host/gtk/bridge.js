// The page's host object, injected before any page script runs.
//
//   window.__DZ_HOST__.invoke(command, args) -> Promise
//
// `args` is a plain object (keys with undefined values are left out; omitted means {}). The
// promise resolves with the command's JSON value, or rejects with the command's error text (a
// string). Values travel as JSON text in both directions; nothing is evaluated.
(() => {
  'use strict';
  const channel = window.webkit?.messageHandlers?.dirozadorira;
  if (!channel || Object.prototype.hasOwnProperty.call(window, '__DZ_HOST__')) return;

  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;

  function invoke(command, args) {
    let message;
    try {
      message = stringify({ cmd: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(`invalid args for command ${String(command)}: ${String(error)}`);
    }
    return post(message).then((text) => {
      const envelope = parse(text);
      if (envelope.ok === true) return envelope.value;
      throw String(envelope.error);
    });
  }

  Object.defineProperty(window, '__DZ_HOST__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
