// Scenarios the display tests drive through the real bridge script. The test's command handler
// names the scenario ("scenario") and receives the results ("report").
const host = window.__DZ_HOST__;

async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, error, type: typeof error };
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const scenarios = {
  async bridge() {
    const tricky = {
      text: '</script><script>window.injected = true</script>',
      quote: "'); window.injected = true; //\"\\`${window.injected = true}",
      unicode: 'Ω 😀 \u2028 \u0000 end',
      nested: { a: [1, null, true, 1.5, -0, 1e300] },
    };
    const r = {
      hostedAtStart: window.hostedAtStart === true,
      inlineScriptRan: window.inlineScriptRan === true,
      hostFrozen: Object.isFrozen(host),
      echo: await settle(host.invoke('echo', tricky)),
      echoOmittedArgs: await settle(host.invoke('echo')),
      echoUndefinedKey: await settle(host.invoke('echo', { id: 'x', defaultPath: undefined })),
      fail: await settle(host.invoke('fail', {})),
      unknown: await settle(host.invoke('Echo', {})),
      later: await settle(host.invoke('later', { n: 42 })),
      twice: await settle(host.invoke('twice', {})),
      drop: await settle(host.invoke('drop', {})),
      unserializable: await settle(host.invoke('echo', { big: 10n })),
      raw: await settle(host.invokeRaw('echo', { a: [1, 'Ω'] })),
      rawFail: await settle(host.invokeRaw('fail', {})),
    };
    const many = await Promise.all(
      Array.from({ length: 50 }, (_, n) => host.invoke('later', { n })),
    );
    r.concurrentInOrder = many.every((value, n) => value === n);
    r.injected = window.injected === true;
    return r;
  },

  async page() {
    const missing = await fetch('/missing.js');
    const page = await fetch('/index.html');
    const script = await fetch('/scenarios.js');
    const before = location.href;
    location.href = 'file:///etc/hostname';
    await sleep(300);
    return {
      href: before,
      stayed: location.href === before,
      missingStatus: missing.status,
      pageType: page.headers.get('Content-Type'),
      pagePolicy: page.headers.get('Content-Security-Policy'),
      scriptType: script.headers.get('Content-Type'),
      scriptPolicy: script.headers.get('Content-Security-Policy'),
      notificationPermission: Notification.permission,
    };
  },

  // A module worker from the app scheme, under the page's policy, given a text and bytes.
  async worker() {
    const script = await fetch('/worker.js');
    const worker = new Worker('/worker.js', { type: 'module' });
    const answers = [];
    const done = new Promise((resolve, reject) => {
      worker.onmessage = (event) => {
        answers.push(event.data);
        if (answers.length === 2) resolve();
      };
      worker.onerror = (event) => reject(new Error(`worker failed: ${event.message}`));
    });
    const bytes = new TextEncoder().encode('bytes Ω').buffer;
    worker.postMessage('text Ω');
    worker.postMessage(bytes, [bytes]);
    await Promise.race([done, sleep(10000)]);
    worker.terminate();
    return { scriptType: script.headers.get('Content-Type'), answers, bytesHandedOver: bytes.byteLength === 0 };
  },

  // The host stays until the notification daemon has it.
  async notify() {
    new Notification('Download complete', { body: '<b>movie.mkv</b> & "more" \'x\'' });
    return { permission: Notification.permission };
  },

  // The host stays until the write has reached the disk.
  async storageWrite() {
    localStorage.setItem('qivo_theme', 'dark');
    return { written: localStorage.getItem('qivo_theme') };
  },

  async storageRead() {
    return { read: localStorage.getItem('qivo_theme') };
  },

  // The host sent two notices before the page loaded; it sends one more while the page listens.
  // The page listens late, so the first two wait in the bridge (as a rule: the order of the load's
  // end and the listening is not asserted).
  async notices() {
    if (document.readyState !== 'complete') await new Promise((resolve) => addEventListener('load', resolve));
    await sleep(300);
    const received = [];
    const stop = host.onNotice((kind, detail) => received.push([kind, detail]));
    await host.invoke('notify_me', { detail: 'Ω reason' });
    for (let i = 0; i < 200 && received.length < 3; ++i) await sleep(50);
    stop();
    const afterStopping = [];
    host.onNotice((kind, detail) => afterStopping.push([kind, detail]));
    await sleep(200);
    return { received, afterStopping, injected: window.injected === true };
  },
};

// Not awaited at the top level, so the page's load never waits on a scenario (some wait for
// the load).
async function main() {
  const name = await host.invoke('scenario', {});
  let results;
  try {
    results = await scenarios[name]();
  } catch (error) {
    results = { scenarioError: String(error) };
  }
  await host.invoke('report', results);
}
main();
