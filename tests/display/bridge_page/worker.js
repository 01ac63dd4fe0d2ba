// Answers each message with its text: a text as it came, bytes decoded as UTF-8.
self.onmessage = (event) => {
  const data = event.data;
  self.postMessage(typeof data === 'string' ? data : new TextDecoder().decode(data));
};
