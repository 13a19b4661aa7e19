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

// What axe-core finds against WCAG 2.1 A and AA in the page as it stands, one line per rule.
async function axeViolations(tab) {
  await tab.addScriptTag({ path: axePath });
  return tab.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
    });
    return result.violations.map((v) => `${v.id}: ${v.help}\n    ` +
      v.nodes.map((n) => n.target.join(' ')).join('\n    '));
  });
}

describe('axe-core finds no WCAG 2.1 A or AA violation', { concurrency: 4 }, () => {
  for (const page of pages) {
    test(page.file, async () => {
      const { context, tab } = await openPage(page, desktop);
      try {
        assert.deepEqual(await axeViolations(tab), []);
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

// ---- errors that lead to the field ------------------------------------------------------------

describe('a refused answer is marked beside its field until it is corrected', { concurrency: 4 }, () => {
  const cases = [
    { page: 'eng-white-text.html', alert: '1) You must enter a value in the following field',
      field: 'zqb4', marked: 1, correct: (tab) => tab.fill('[name=zqb4]', '123') },
    { page: 'eng-white-single.html', alert: '1) You must select at least one of the following options',
      field: 'zqb0', marked: 4, correct: (tab) => tab.check('[name=zqb0] >> nth=1') },
    { page: 'eng-white-multiple.html', alert: '1) You must select at least 2 of the following options',
      field: 'zqb3', marked: 4, correct: (tab) => tab.check('[name=zqb3_1]') },
    { page: 'eng-white-matrix.html', alert: '1.1) You must select at least one of the following options',
      field: 'zqb10_0', marked: 4, correct: (tab) => tab.check('[name=zqb10_0] >> nth=2') },
    { page: 'eng-white-datablock.html', alert: '1) You must enter a value in the following field',
      field: 'zqb13_0', marked: 1, correct: (tab) => tab.fill('[name=zqb13_0]', 'Ada') },
    { page: 'eng-white-rank.html', alert: '1) You must enter a value in the following field',
      field: 'zqb14_0', marked: 1, correct: (tab) => tab.selectOption('[name=zqb14_0]', { index: 1 }) },
    // A member is numbered as the page shows it under its container.
    { page: 'fre-white-container.html', alert: '1.1) Veuillez remplir ce champ',
      field: 'zqb15_0', marked: 1, correct: (tab) => tab.fill('[name=zqb15_0]', '1') },
    { page: 'jpn-overlap_blue-hidden.html', alert: '\u5165\u529b\u3057\u3066\u304f\u3060\u3055\u3044',
      field: 'zqbemailaddress', marked: 1, correct: (tab) => tab.fill('[name=zqbemailaddress]', 'a@b.example') },
  ];
  for (const c of cases) {
    test(`${c.page}: ${c.field}`, async () => {
      const page = pages.find((p) => p.file === c.page);
      assert.ok(page, `${c.page} is in the gallery`);
      const { context, tab } = await openPage(page, desktop);
      try {
        const alerts = [];
        tab.on('dialog', async (dialog) => {
          alerts.push(dialog.message());
          await dialog.accept();
        });
        await tab.click('input[name=SubmitBtn]');
        const state = () => tab.evaluate(() => {
          const active = document.activeElement;
          const describedBy = (active.getAttribute('aria-describedby') || '').split(' ').filter(Boolean);
          return {
            focused: active.name || active.tagName,
            invalid: active.getAttribute('aria-invalid'),
            descriptions: describedBy.map((id) => document.getElementById(id)?.textContent),
            marked: document.querySelectorAll('[aria-invalid=true]').length,
            messages: document.querySelectorAll('.zqerror').length,
          };
        });
        const refused = await state();
        assert.deepEqual(alerts, [c.alert]);
        assert.equal(refused.focused, c.field);
        assert.equal(refused.invalid, 'true');
        // The message beside the field is the alert's, without the question number.
        assert.ok(refused.descriptions.includes(c.alert.replace(/^[0-9.]+\) /, '')), refused.descriptions.join(' | '));
        assert.equal(refused.marked, c.marked);
        assert.equal(refused.messages, 1);
        // The marked page is as accessible as the fresh one.
        assert.deepEqual(await axeViolations(tab), []);

        await c.correct(tab);
        const corrected = await state();
        assert.equal(corrected.marked, 0);
        assert.equal(corrected.messages, 0);
        assert.ok(!corrected.descriptions.some((d) => d === undefined), 'no reference to a removed message');
      } finally {
        await context.close();
      }
    });
  }
});
