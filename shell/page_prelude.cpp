#include "shell/page_prelude.h"

#include <nlohmann/json.hpp>

namespace ovri {

std::string page_prelude(const std::vector<std::string>& operations, const PageChannel& channel) {
    return R"JS((() => {
  )JS" + channel.setup + R"JS(
  const call = (op, args) => )JS" + channel.send + R"JS((JSON.stringify({op, args})).then(
    r => (r === undefined ? null : r),
    e => { throw (e instanceof Error ? e : new Error(String(e && e.message !== undefined ? e.message : e))); });
  const api = {};
  for (const op of )JS" + nlohmann::json(operations).dump() + R"JS() api[op] = (...args) => call(op, args);
  Object.defineProperty(window, 'Api', {value: Object.freeze(api), enumerable: true});
  const noDrag = 'button, input, select, textarea, a, [data-no-drag]';
  window.addEventListener('mousedown', e => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest('[data-window-drag]') || e.target.closest(noDrag)) return;
    )JS" + channel.window_drag + R"JS(;
  }, true);
  const refuse = e => e.preventDefault();
  window.addEventListener('dragover', refuse, true);
  window.addEventListener('drop', refuse, true);
})();)JS";
}

}  // namespace ovri
