// The worker that reads the list answers for createListReplyReader (listReply.ts): one parser,
// one answer per reply, in the order the replies arrive.
import { ListReplyParser, orderedReader, type ListReply, type ListReplyMessage } from './listReply';

const read = orderedReader(new ListReplyParser());
const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ListReply>) => void) | null;
  postMessage(message: ListReplyMessage, transfer: Transferable[]): void;
};

scope.onmessage = (event) => {
  void read(event.data).then((message) => {
    const keep = message.kind === 'list' ? message.change.keep : null;
    scope.postMessage(message, keep ? [keep.buffer] : []);
  });
};
