// SPDX-License-Identifier: GPL-2.0-or-later
// The page offline: every file of this version in a cache of its own, made whole at install; the
// caches of other versions go once this one is active. The page itself comes from the network
// while there is one (so a new version is seen at once) and from the cache when there is none;
// the other files carry their content's hash in their names and never change.
'use strict';
const cacheName = '@CACHE@';
const files = @FILES@;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(files))
      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
      .then((keys) => Promise.all(keys.filter((k) => k.startsWith('tonvera-') && k !== cacheName)
          .map((k) => caches.delete(k))))
      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  if (request.mode === 'navigate') {
    event.respondWith(fetch(request).catch(() => caches.open(cacheName)
        .then((cache) => cache.match(request, { ignoreSearch: true })
            .then((found) => found || cache.match('./')))));
    return;
  }
  event.respondWith(caches.match(request).then((found) => found || fetch(request)));
});
