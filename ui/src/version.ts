// The web interface's own copy of the product version; it must equal the native side's.
export const APP_VERSION = '1.0.7';
