// The generated answer pages in headless Chromium: no WCAG 2.1 A/AA violation that axe-core
// finds, a phone-sized screen without horizontal scrolling of the page, and checks whose errors
// lead the respondent to the field.
//
// The pages come from the page gallery (TAVLO_PAGE_GALLERY, written by the ctest fixture).
// TAVLO_PAGE_SHOTS names a folder to save screenshots of every page at 375 and 1280 px wide.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);
const axePath = require.resolve('axe-core/axe.min.js');

const galleryDir = process.env.TAVLO_PAGE_GALLERY;
if (!galleryDir)
  throw new Error('TAVLO_PAGE_GALLERY must name the folder of generated pages');
const shotsDir = process.env.TAVLO_PAGE_SHOTS;
const pages = JSON.parse(readFileSync(join(galleryDir, 'pages.json'), 'utf8'));
const urlOf = (page) => pathToFileURL(join(galleryDir, page.file)).href;

const phone = { viewport: { width: 375, height: 740 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const desktop = { viewport: { width: 1280, height: 900 } };

let browser;

before(async () => {
  // Debian's Chromium; playwright never fetches a browser of its own here. Every launch gets a
  // fresh temporary profile.
  browser = await chromium.launch({
    executablePath: process.env.TAVLO_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  });
});

after(async () => {
  await browser?.close();
});

async function openPage(page, device) {
  const context = await browser.newContext(device);
  const tab = await context.newPage();
  await tab.goto(urlOf(page));
  return { context, tab };
}

// ---- accessibility ------------------------------------------------------------------------------

describe('axe-core finds no WCAG 2.1 A or AA violation', { concurrency: 4 }, () => {
  for (const page of pages) {
    test(page.file, async () => {
      const { context, tab } = await openPage(page, desktop);
      try {
        await tab.addScriptTag({ path: axePath });
        const violations = await tab.evaluate(async () => {
          const result = await window.axe.run(document, {
            runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
          });
          return result.violations.map((v) => `${v.id}: ${v.help}\n    ` +
            v.nodes.map((n) => n.target.join(' ')).join('\n    '));
        });
        assert.deepEqual(violations, []);
      } finally {
        await context.close();
      }
    });
  }
});

// ---- a phone's screen -----------------------------------------------------------------------------

// What the page looks like on the screen it is in; runs inside the page.
function measureLayout() {
  const width = window.innerWidth;
  const visible = (el) => {
    const s = getComputedStyle(el);
    const r = el.getBoundingClientRect();
    return s.visibility !== 'hidden' && s.display !== 'none' && r.width > 0 && r.height > 0;
  };
  // An element inside a box that scrolls sideways on its own does not move the page.
  const inScroller = (el) => {
    for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
      const o = getComputedStyle(p).overflowX;
      if (o === 'auto' || o === 'scroll') return true;
    }
    return false;
  };
  const name = (el) => el.tagName.toLowerCase() + (el.name ? `[name=${el.name}]` : '') +
    (el.id ? `#${el.id}` : '') + (el.className && typeof el.className === 'string' ? `.${el.className}` : '');
  const sticking = [];
  for (const el of document.body.querySelectorAll('*')) {
    if (!visible(el) || inScroller(el) || el.classList.contains('zqsr')) continue;
    const r = el.getBoundingClientRect();
    if (r.right > width + 0.5 || r.left < -0.5) sticking.push(`${name(el)} ${Math.round(r.left)}..${Math.round(r.right)}`);
  }
  const small = [];
  for (const el of document.querySelectorAll('input, select, textarea, button, a[href]')) {
    if (el.type === 'hidden' || !visible(el) || el.classList.contains('zqsr')) continue;
    const r = el.getBoundingClientRect();
    if (r.width < 24 || r.height < 24) small.push(`${name(el)} ${r.width.toFixed(1)}x${r.height.toFixed(1)}`);
  }
  const fonts = {};
  for (const el of document.body.querySelectorAll('*')) {
    const text = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
    if (text && visible(el)) fonts[name(el) + ':' + el.textContent.trim().slice(0, 20)] = getComputedStyle(el).fontSize;
  }
  return {
    innerWidth: width,
    scrollWidth: document.scrollingElement.scrollWidth,
    compatMode: document.compatMode,
    sticking,
    small,
    fonts,
  };
}

describe('a 375 px phone screen shows the page without sideways scrolling', { concurrency: 4 }, () => {
  for (const page of pages) {
    test(page.file, async () => {
      const onPhone = await openPage(page, phone);
      const onDesktop = await openPage(page, desktop);
      try {
        const small = await onPhone.tab.evaluate(measureLayout);
        const large = await onDesktop.tab.evaluate(measureLayout);
        if (shotsDir) {
          mkdirSync(shotsDir, { recursive: true });
          const stem = join(shotsDir, page.file.replace(/\.html$/, ''));
          await onPhone.tab.screenshot({ path: `${stem}-375.png`, fullPage: true });
          await onDesktop.tab.screenshot({ path: `${stem}-1280.png`, fullPage: true });
        }
        // Laid out for the phone's width, not for a desktop width shrunk to fit.
        assert.equal(small.innerWidth, 375);
        assert.equal(small.compatMode, 'CSS1Compat', 'standards mode');
        assert.deepEqual(small.sticking, [], 'elements beyond the screen edge');
        assert.ok(small.scrollWidth <= 375, `page is ${small.scrollWidth} px wide`);
        assert.deepEqual(small.small, [], 'touch targets smaller than 24 px');
        // Text keeps the size it was designed with.
        assert.deepEqual(small.fonts, large.fonts);
      } finally {
        await onPhone.context.close();
        await onDesktop.context.close();
      }
    });
  }
});
