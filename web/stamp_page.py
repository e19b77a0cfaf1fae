#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes the page's folder: every file but index.html, the manifest and the service worker under
a name that carries a hash of its content, so that no cache can mix the files of two versions;
index.html names them, and the service worker keeps them under a cache of this version.

usage: stamp_page.py VERSION SOURCE_DIR OUT_DIR FILE...
"""
import hashlib
import html
import json
import os
import sys


def stamped(path):
    base = os.path.basename(path)
    stem, dot, ext = base.partition('.')
    digest = hashlib.sha256(open(path, 'rb').read()).hexdigest()[:12]
    return f'{stem}-{digest}{dot}{ext}'


def write(path, text):
    with open(path, 'w', encoding='utf-8', newline='\n') as out:
        out.write(text)


def main(version, source, out_dir, *files):
    os.makedirs(out_dir, exist_ok=True)
    names = {os.path.basename(f): stamped(f) for f in files}
    for f in files:
        with open(f, 'rb') as src, open(os.path.join(out_dir, names[os.path.basename(f)]), 'wb') as dst:
            dst.write(src.read())

    page = open(os.path.join(source, 'index.html'), encoding='utf-8').read()
    page = page.replace('@VERSION@', version).replace('@FILES@', html.escape(json.dumps(names, sort_keys=True)))
    for plain, name in names.items():
        page = page.replace(f'@{plain}@', name)
    if '@' in page:
        leftover = page[page.index('@'):][:40]
        sys.exit(f'index.html: no file for {leftover}')
    write(os.path.join(out_dir, 'index.html'), page)

    manifest = {
        'name': 'Tonvera', 'short_name': 'Tonvera',
        'description': 'A melody editor: play the piano on the screen, record, keep .BGX files.',
        'start_url': './', 'scope': './', 'display': 'standalone',
        'background_color': '#000000', 'theme_color': '#000000',
        'icons': [{'src': names['tonvera.svg'], 'sizes': 'any', 'type': 'image/svg+xml'}],
    }
    write(os.path.join(out_dir, 'tonvera.webmanifest'), json.dumps(manifest, indent=1) + '\n')

    cached = ['./', 'index.html', 'tonvera.webmanifest'] + sorted(names.values())
    whole = hashlib.sha256((page + json.dumps(manifest) + ' '.join(cached)).encode()).hexdigest()[:12]
    worker = open(os.path.join(source, 'sw.js'), encoding='utf-8').read()
    worker = worker.replace('@CACHE@', f'tonvera-{version}-{whole}').replace('@FILES@', json.dumps(cached))
    write(os.path.join(out_dir, 'sw.js'), worker)

    keep = set(cached) | {'sw.js'}
    for entry in os.listdir(out_dir):
        if entry not in keep and os.path.isfile(os.path.join(out_dir, entry)):
            os.remove(os.path.join(out_dir, entry))


if __name__ == '__main__':
    main(*sys.argv[1:])
