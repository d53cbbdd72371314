// Debian's copyright files read as SPDX: short names in SPDX spelling, the
// packaging's own paragraphs left out, free-form files read only where they
// state one licence plainly.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { commonLicencesOf, spdxOfCopyright, spdxOfValue } from '../../tools/licences_spdx.mjs';
import { spdxIds } from './spdx_check.mjs';

test('Debian licence names become SPDX expressions', () => {
  const cases = [
    ['GPL-2+', 'GPL-2.0-or-later'],
    ['LGPL-2.1+', 'LGPL-2.1-or-later'],
    ['LGPL-2', 'LGPL-2.0-only'],
    ['GPL-3', 'GPL-3.0-only'],
    ['GFDL-NIV-1.3', 'GFDL-1.3-no-invariants-only'],
    ['Expat', 'MIT'],
    ['MIT-1', 'MIT'],
    ['BSD3', 'BSD-3-Clause'],
    ['BSD-3', 'BSD-3-Clause'],
    ['bsd-3-clause', 'BSD-3-Clause'],
    ['CC0', 'CC0-1.0'],
    ['zlib', 'Zlib'],
    ['0BSD', '0BSD'],
    ['Boost-1.0', 'BSL-1.0'],
    ['GPL-2-or-3', 'GPL-2.0-only OR GPL-3.0-only'],
    ['LGPL-3 or GPL-2-or-3', 'LGPL-3.0-only OR (GPL-2.0-only OR GPL-3.0-only)'],
    ['GPL-2+ with Autoconf exception', 'GPL-2.0-or-later WITH Autoconf-exception-2.0'],
    ['GPL-3+ with Bison exception', 'GPL-3.0-or-later WITH Bison-exception-2.2'],
    ['GPL-3 with Qt-1.0 exception', 'GPL-3.0-only WITH Qt-GPL-exception-1.0'],
    ['GPL-2-or-3 with KDE Exception', 'LicenseRef-GPL-2-or-3-with-KDE-Exception'],
    ['GPL-2+ with Texinfo exception', 'LicenseRef-GPL-2-with-Texinfo-exception'],
    ['MPL-1.1 or GPL-2 or LGPL-2.1, and BSD-3-clause', '(MPL-1.1 OR GPL-2.0-only OR LGPL-2.1-only) AND BSD-3-Clause'],
    ['BSD-3-clause-Cambridge', 'LicenseRef-BSD-3-clause-Cambridge'],
    ['public-domain', 'LicenseRef-public-domain'],
    ['LPGL-2.1+', 'LicenseRef-LPGL-2.1-or-later'],
  ];
  for (const [debian, spdx] of cases) {
    assert.equal(spdxOfValue(debian), spdx, debian);
    assert.doesNotThrow(() => spdxIds(spdx), debian);
  }
});

const dep5 = (...paragraphs) => ['Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/', ...paragraphs].join('\n\n');

test('machine-readable files give the licences of the software, not of its packaging', () => {
  const cases = [
    ['the packaging paragraph is left out', dep5('Files: *\nLicense: MIT\n text', 'Files: debian/*\nLicense: GPL-3\n See /usr/share/common-licenses/GPL-3.'), 'MIT', []],
    ['so is one naming only packaging folders', dep5('Files: *\nLicense: BSD-3-clause', 'Files: debian/patches/*\n debian/rules\nLicense: GPL-2+'), 'BSD-3-Clause', []],
    ['a paragraph reaching beyond debian/ stays', dep5('Files: *\nLicense: Expat', 'Files: debian/* src/x.c\nLicense: GPL-2+'), 'GPL-2.0-or-later AND MIT', ['GPL-2']],
    ['a licence the packaging shares is kept', dep5('Files: *\nLicense: LGPL-2.1+', 'Files: debian/*\nLicense: LGPL-2.1+'), 'LGPL-2.1-or-later', ['LGPL-2.1']],
    ['paragraphs join with AND', dep5('Files: *\nLicense: LGPL-3 or GPL-2', 'Files: a.c\nLicense: Zlib'), '(LGPL-3.0-only OR GPL-2.0-only) AND Zlib', ['LGPL-3', 'GPL-2']],
    ['a stand-alone licence text points for its name', dep5('Files: *\nLicense: Apache-2.0', 'Files: debian/*\nLicense: GPL-2', 'License: Apache-2.0\n See /usr/share/common-licenses/Apache-2.0.', 'License: GPL-2\n See /usr/share/common-licenses/GPL-2.'), 'Apache-2.0', ['Apache-2.0']],
    ['only packaging paragraphs', dep5('Files: debian/*\nLicense: GPL-2+'), 'NOASSERTION', []],
  ];
  for (const [what, text, spdx, common] of cases) {
    assert.equal(spdxOfCopyright(text), spdx, what);
    assert.deepEqual(commonLicencesOf(text, spdx).sort(), common.sort(), what);
  }
});

const MIT = `Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction. The above copyright notice and this
permission notice shall be included in all copies or substantial portions of
the Software.`;
const OPEN_GROUP = `Permission to use, copy, modify, distribute, and sell this software and its
documentation for any purpose is hereby granted without fee, provided that
the above copyright notice appear in all copies. The above copyright notice and
this permission notice shall be included in all copies or substantial portions
of the Software. Except as contained in this notice, the name of The Open Group
shall not be used in advertising.`;
const LGPL = `This library is free software; you can redistribute it and/or modify it under
the terms of the GNU Lesser General Public License as published by the Free
Software Foundation; either version 2.1 of the License, or (at your option)
any later version.`;
const GPL = `This program is free software; you can redistribute it and/or modify it under
the terms of the GNU General Public License as published by the Free Software
Foundation; either version 2 of the License, or (at your option) any later version.`;
const BSD = `Redistribution and use in source and binary forms, with or without
modification, are permitted provided that the following conditions are met:
 * Redistributions of source code must retain the above copyright notice.
 * Neither the name of Google nor the names of its contributors may be used.`;

test('free-form files are read where they state one licence plainly', () => {
  const cases = [
    ['an MIT notice', `Copyright 2004 Someone\n\n${MIT}`, 'MIT'],
    ['with its lines broken by hyphens and comment marks', `/*\n * ${MIT.replace('furnished', 'fur-\n * nished').split('\n').join('\n * ')}\n */`, 'MIT'],
    ['The Open Group', OPEN_GROUP, 'MIT-open-group'],
    ['the same notice twice', `${LGPL}\n\n${LGPL}`, 'LGPL-2.1-or-later'],
    ['several permissive notices', `${MIT}\n\n${OPEN_GROUP}`, 'MIT AND MIT-open-group'],
    ['BSD, and the packaging under another licence', `${BSD}\n\nThe Debian packaging is:\n Copyright 2011 Someone\nand is licensed under Apache-2.0\nsee /usr/share/common-licenses/Apache-2.0.`, 'BSD-3-Clause'],
    ['library and programs under two GNU licences', `Library:\n${LGPL}\n\nPrograms:\n${GPL}`, 'NOASSERTION'],
    ['a grant it does not know', `${MIT}\n\nThe file foo.c is in the public domain.`, 'NOASSERTION'],
    ['no notice at all', 'Copyright 2001 Someone. See the file COPYING.', 'NOASSERTION'],
  ];
  for (const [what, text, spdx] of cases) assert.equal(spdxOfCopyright(text), spdx, what);
});
