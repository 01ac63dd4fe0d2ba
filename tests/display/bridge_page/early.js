// Runs before any module script: the host object must already be there.
window.hostedAtStart = typeof window.__DZ_HOST__ === 'object' && window.__DZ_HOST__ !== null;
