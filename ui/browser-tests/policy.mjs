// The content-security policy that the native host sends with the page. The browser tests serve
// the built page under the same policy so that anything it would block here fails a test.
export const CONTENT_SECURITY_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; " +
  "font-src 'self' https://fonts.gstatic.com data:; img-src 'self' data: https: blob:; " +
  "connect-src 'self' http: https: ws:; media-src 'self' data: blob:;";
