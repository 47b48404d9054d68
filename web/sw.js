// The page's service worker: keeps the page's files for use without the network. On
// install every file of the site goes into a cache named after this build; the page and
// its files are answered from that cache first (whatever the address's parameters), the
// network only for anything else. A later build's worker takes over once no page of the
// old one is open, and removes the old cache.
'use strict';

const CACHE = 'zq-@SITE_VERSION@';
const FILES = [@SITE_FILES@];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('zq-') && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET' || new URL(e.request.url).origin !== self.location.origin) return;
  e.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(e.request, { ignoreSearch: true }))
    .then((kept) => kept || fetch(e.request)));
});
