import { expect, it } from 'vitest';
import versionFile from '../../VERSION?raw';
import { APP_VERSION } from './version';

it('shows the version that the project states', () => {
  expect(APP_VERSION).toBe(versionFile.split('\n')[0]);
  expect(APP_VERSION).toMatch(/^\d+\.\d+\.\d+$/);
});
