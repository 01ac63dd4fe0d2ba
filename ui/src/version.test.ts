import { expect, it } from 'vitest';
import appContext from '../../src/app/app_context.h?raw';
import { APP_VERSION } from './version';

it('shows the version that the program itself states', () => {
  const stated = /kProductVersion\s*=\s*"([^"]+)"/.exec(appContext)?.[1];
  expect(stated).toBeDefined();
  expect(APP_VERSION).toBe(stated);
});
