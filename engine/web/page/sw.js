// The service worker: keeps the build in a cache of its own version, so the
// game starts and plays with no network after one visit. A new build (this
// file changes with every build: VERSION) installs beside the running one,
// caching all of its first files, and waits until no page of the old build is
// open; the next start is then wholly the new one, never half of each. The
// service's API is never cached.
var VERSION = '/*HF_VERSION*/';
var CACHE = 'holdfast-' + VERSION;
// Fetched before the game runs, or right after its first frame: the program
// the page runs (?program=, registered by the page: holdfast, or holdfast-mt
// for the game in a worker) and what both need.
var PROGRAM = new URL(location.href).searchParams.get('program') === 'holdfast-mt' ?
  ['holdfast-mt.js', 'holdfast-mt.worker.js', 'holdfast-mt.wasm'] : ['holdfast.js', 'holdfast.wasm'];
var FIRST = ['./', 'index.html', 'holdfast.data', 'holdfast-rest.js', 'holdfast-rest.data', 'manifest.json',
  'icon-32.png', 'icon-192.png', 'icon-512.png'].concat(PROGRAM);
// The build's own files; the art of other scales (and the other program) is
// cached when first fetched.
var BUILD = /^\/(|index\.html|holdfast(-[a-z0-9]+)?(\.worker)?\.(js|wasm|data)|manifest\.json|icon-\d+\.png)$/;

self.addEventListener('install', function (event) {
  // What the page put there already (the files it fetched) is not fetched again.
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return Promise.all(FIRST.map(function (f) {
      return cache.match(f).then(function (hit) { return hit || cache.add(new Request(f, {cache: 'reload'})); });
    }));
  }));
});

self.addEventListener('activate', function (event) {
  console.log('offline: build ' + VERSION + ' in charge');
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (n) { return n.indexOf('holdfast-') === 0 && n !== CACHE; })
      .map(function (n) { return caches.delete(n); }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener('fetch', function (event) {
  var url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== location.origin || !BUILD.test(url.pathname)) return;
  var key = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
  event.respondWith(caches.open(CACHE).then(function (cache) {
    return cache.match(key).then(function (hit) {
      if (hit) return hit;
      return fetch(event.request).then(function (res) {
        if (res.ok) cache.put(key, res.clone());
        return res;
      });
    });
  }));
});
