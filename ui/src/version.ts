// The product version as the package states it; the native side states the same number (a test
// holds the two together).
import { version } from '../package.json';

export const APP_VERSION: string = version;
