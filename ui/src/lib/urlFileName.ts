/**
 * The file name a URL suggests: the text after the last "/" of its path, still percent-encoded.
 * Query and fragment are cut off first, so a "/" inside them never picks the name. Empty for an
 * address that ends in "/"; the host for an address without a path. The add dialog shows this
 * before a probe answers, and demonstration mode names its records with it.
 */
export function fileNameFromUrl(url: string): string {
  const end = url.search(/[?#]/);
  const address = end >= 0 ? url.slice(0, end) : url;
  return address.slice(address.lastIndexOf('/') + 1);
}
