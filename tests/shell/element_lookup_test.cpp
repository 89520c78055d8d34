// Looking up an element of the page: the script (run here against a page of a few
// elements) and what its outcome means to the host.
#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/element_lookup.h"
#include "tests/shell/support/script_sandbox.h"

namespace ovri::test {
namespace {

using nlohmann::json;

constexpr const char* PAGE = R"(
  const elements = {'#preview': {tagName: 'DIV', id: 'preview'}, 'span': {tagName: 'SPAN', id: ''},
                    '#x"y': {tagName: 'P', id: 'x"y'}};
  window.document = {
    querySelector(sel) {
      if (sel.includes('[[')) throw new SyntaxError("'" + sel + "' is not a valid selector.");
      return elements[sel] || null;
    },
  };
  0)";

struct LookupCase {
    std::string selector;
    std::optional<std::string> description;
};

class ElementLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ElementLookup, DescribesTheFirstMatchOrNothing) {
    ScriptSandbox page;
    page.run(PAGE);
    // The selector becomes part of script text here, so one with a quote, such as #x"y, works only
    // if it is escaped.
    const json value = page.value(element_lookup_script(GetParam().selector));
    EXPECT_EQ(element_description(GetParam().selector, {value, ""}), GetParam().description);
}

// The tag name comes out in lower case, and an empty id leaves the attribute out: SPAN without an
// id gives "<span>". The quote in the third id is kept as it is, so the result is a description
// and not parseable markup.
INSTANTIATE_TEST_SUITE_P(Selectors, ElementLookup,
                         ::testing::Values(LookupCase{"#preview", "<div id=\"preview\">"},
                                           LookupCase{"span", "<span>"},
                                           LookupCase{"#x\"y", "<p id=\"x\"y\">"},
                                           LookupCase{"#missing", std::nullopt}));

TEST(ElementLookupFailure, ABadSelectorFailsInThePageAndThrowsWithTheReason) {
    ScriptSandbox page;
    page.run(PAGE);
    EXPECT_THROW(page.value(element_lookup_script("#preview[[")), std::runtime_error);
    // The thrown text is checked in full, since it must name both the selector and the page's
    // reason. ADD_FAILURE catches the case where the call returns normally.
    try {
        element_description("#preview[[", {nullptr, "SyntaxError: '#preview[[' is not a valid selector."});
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot look up #preview[[: SyntaxError: '#preview[[' is not a valid selector.");
    }
}

TEST(ElementLookupFailure, AnythingButTextMeansNoElement) {
    // The error text is empty in each case, so an odd value alone means "not found" and does not
    // throw.
    for (const json& v : {json(nullptr), json(true), json(3), json::object()}) {
        EXPECT_EQ(element_description("#preview", {v, ""}), std::nullopt) << v;
    }
}

}  // namespace
}  // namespace ovri::test
