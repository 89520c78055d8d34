/*
 * Assembles the bridge script as one text: fixed JavaScript with the channel's own snippets and
 * the operation names spliced in. In the page, each Api function packs its name and arguments into
 * JSON and hands them to the channel's send expression, whose promise carries the answer back.
 */
#include "shell/page_prelude.h"

#include <nlohmann/json.hpp>

namespace ovri {

// channel.setup stands first, so what it defines exists for the later snippets. channel.send is
// spliced in as a callee: it has to be an expression that takes one JSON string and returns a
// promise. An empty window_resize becomes null, and a press on a resize edge is then still
// swallowed but starts nothing. A drag needs 4 pixels on one axis: from (100, 100), a move to
// (103, 98) does nothing, while (104, 100) clears pressed and runs window_drag once.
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
  const resizeBy = )JS" + (channel.window_resize.empty() ? std::string("null") : channel.window_resize) + R"JS(;
  // The window moves once a press on the title bar drags past a few pixels, so that
  // clicks and double-clicks there stay the page's.
  let pressed = null;
  window.addEventListener('mousedown', e => {
    pressed = null;
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const edge = e.target.closest('[data-window-resize]');
    if (edge) {
      e.preventDefault();
      if (resizeBy) resizeBy(edge.getAttribute('data-window-resize'));
      return;
    }
    if (!e.target.closest('[data-window-drag]') || e.target.closest(noDrag)) return;
    pressed = {x: e.screenX, y: e.screenY};
  }, true);
  window.addEventListener('mousemove', e => {
    if (!pressed) return;
    if (!(e.buttons & 1)) { pressed = null; return; }
    if (Math.abs(e.screenX - pressed.x) < 4 && Math.abs(e.screenY - pressed.y) < 4) return;
    pressed = null;
    )JS" + channel.window_drag + R"JS(;
  }, true);
  window.addEventListener('mouseup', () => { pressed = null; }, true);
  const refuse = e => e.preventDefault();
  window.addEventListener('dragover', refuse, true);
  window.addEventListener('drop', refuse, true);
})();)JS";
}

}  // namespace ovri
