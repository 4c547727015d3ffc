// Shared by the stand-in's pages: every call of the host's "ACAPI" object goes through call(), which
// keeps the answer the page saw in window.answers (for a look from outside) and shows it on the page.
"use strict";

window.answers = {};

async function call(name, ...args) {
  if (!window.ACAPI || typeof window.ACAPI[name] !== "function") {
    window.answers[name] = { missing: true };
    return undefined;
  }
  const value = await window.ACAPI[name](...args);
  window.answers[name] = value === undefined ? { undefined: true } : { value: value };
  for (const output of document.querySelectorAll(`[data-answer="${name}"]`)) {
    output.textContent = value === undefined ? "(no answer)" : String(value);
  }
  return value;
}

// The header every page shows: the add-on's version and language; the window gets the page's title.
async function startPage(title) {
  document.title = title;
  await call("getVersionInfo");
  await call("getCurrentLanguage");
  await call("setWindowTitle", title);
}

function pageReady() {
  document.documentElement.dataset.ready = "1";
}

function element(tag, text, className) {
  const made = document.createElement(tag);
  if (text !== undefined) made.textContent = text;
  if (className) made.className = className;
  return made;
}
