// The worker that reads the list answers for createListReplyReader (listReply.ts): one parser,
// one answer per reply, in the order the replies arrive.
import { ListReplyParser, type ListReplyMessage } from './listReply';

const parser = new ListReplyParser();
const scope = self as unknown as {
  onmessage: ((event: MessageEvent<string | ArrayBuffer>) => void) | null;
  postMessage(message: ListReplyMessage, transfer: Transferable[]): void;
};

scope.onmessage = (event) => {
  const message = parser.handle(event.data);
  const keep = message.kind === 'list' ? message.change.keep : null;
  scope.postMessage(message, keep ? [keep.buffer] : []);
};
