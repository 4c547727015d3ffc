// Shared by the texture generator's page and the services page, which the add-on opens in the system
// browser: the page shows what its address's query carries and pushes the chosen texture's download
// address through the relay to the app id named in "download", as the maker's pages do.
"use strict";

const pageQuery = new URLSearchParams(window.location.search);
const guidPattern = /[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}/g;

// "download" is the relay's address followed by the app id and "/?download"; the app id is the last GUID
// of its path. Null when there is none.
function appIdOf(download) {
  if (!download) return null;
  const ids = download.split("?")[0].match(guidPattern);
  return ids ? ids[ids.length - 1] : null;
}

function chosenTexture() {
  const select = document.getElementById("texture");
  return select.options[select.selectedIndex];
}

function showChoice() {
  document.getElementById("download-address").textContent = chosenTexture().dataset.download;
}

function setStatus(text, result) {
  const status = document.getElementById("status");
  status.textContent = text;
  status.className = result === "sent" ? "ok" : result === "error" ? "error" : "note";
  status.dataset.result = result;
}

async function sendToHost() {
  const appId = appIdOf(pageQuery.get("download"));
  if (!appId) {
    setStatus('error: "download" names no app id', "error");
    return;
  }
  setStatus("sending…", "sending");
  try {
    // The push endpoint is on this page's own server, whatever name it was reached by.
    const response = await fetch("/relay/push/" + encodeURIComponent(appId), {
      method: "POST",
      headers: { "Content-Type": "text/plain" },
      body: chosenTexture().dataset.download,
    });
    if (response.ok) setStatus("sent", "sent");
    else setStatus("error: " + response.status + " " + (await response.text()).trim(), "error");
  } catch (error) {
    setStatus("error: " + error.message, "error");
  }
}

function startRelayPage() {
  for (const name of ["download", "PluginVersion", "ProjectId"]) {
    const value = pageQuery.get(name);
    document.getElementById("query-" + name).textContent = value === null ? "(none)" : value;
  }
  document.getElementById("app-id").textContent = appIdOf(pageQuery.get("download")) ?? "(none)";
  // "texture" in the query picks a fixture texture by its name instead of the first one.
  const select = document.getElementById("texture");
  const wanted = pageQuery.get("texture");
  if (wanted && Array.from(select.options).some((option) => option.value === wanted)) select.value = wanted;
  select.addEventListener("change", showChoice);
  showChoice();
  document.getElementById("send-to-host").addEventListener("click", sendToHost);
  document.documentElement.dataset.ready = "1";
}
