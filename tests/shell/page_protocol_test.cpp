// The host's side of a page call: the message read, the allow-list applied before the
// host object is reached, the arguments passed on, and the reply or error given back.
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/page_protocol.h"

namespace ovri::test {
namespace {

using nlohmann::json;
using Kind = PageAnswer::Kind;

// A host object that records what reaches it. Its call would serve any name; only
// the list keeps the others out.
struct RecordingHost {
    std::vector<std::pair<std::string, json>> calls;

    ExposedObject exposed() {
        ExposedObject e;
        e.operations = {"echo", "nothing", "fail", "fail_oddly", "bad_text"};
        e.call = [this](const std::string& op, const json& args) -> json {
            calls.emplace_back(op, args);
            if (op == "nothing") return nullptr;
            if (op == "fail") throw std::runtime_error("boom: it's broken");
            if (op == "fail_oddly") throw 42;
            if (op == "bad_text") return "a\xff" "b";  // not UTF-8
            return args;                               // echo, and anything the list let through
        };
        return e;
    }
};

struct MessageCase {
    std::string name;
    std::string message;
    Kind kind;
    std::string text;               // Reply: the JSON text; Error: a part of the message
    std::optional<json> call_args;  // the arguments the host saw; nullopt: not reached
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class PageProtocol : public ::testing::TestWithParam<MessageCase> {};

TEST_P(PageProtocol, AnswersTheMessage) {
    const MessageCase& c = GetParam();
    RecordingHost host;
    const PageAnswer answer = answer_page_message(host.exposed(), c.message);
    EXPECT_EQ(answer.kind, c.kind) << answer.text;
    if (c.kind == Kind::Reply) {
        EXPECT_EQ(answer.text, c.text);
    } else {
        EXPECT_NE(answer.text.find(c.text), std::string::npos) << answer.text;
    }
    if (c.call_args) {
        ASSERT_EQ(host.calls.size(), 1u);
        EXPECT_EQ(host.calls[0].second, *c.call_args);
    } else {
        EXPECT_TRUE(host.calls.empty()) << "the host was reached: " << host.calls[0].first;
    }
}

const MessageCase MESSAGE_CASES[] = {
    // Arguments pass as the page gave them; a missing list counts as none.
    {"ArgumentsPassAsGiven", R"({"op":"echo","args":[1,"a",null,{"k":[true]}]})", Kind::Reply,
     R"([1,"a",null,{"k":[true]}])", json::parse(R"([1,"a",null,{"k":[true]}])")},
    {"MissingArgumentsAreNone", R"({"op":"echo"})", Kind::Reply, "[]", json::array()},
    {"ArgumentsThatAreNoListPassAsTheyAre", R"({"op":"echo","args":{"a":1}})", Kind::Reply, R"({"a":1})",
     json{{"a", 1}}},
    {"UnicodeStaysUnescaped", R"({"op":"echo","args":["\u00e9\u4e2d"]})", Kind::Reply, "[\"\xc3\xa9\xe4\xb8\xad\"]",
     json::array({"\xc3\xa9\xe4\xb8\xad"})},
    {"NoValueRepliesNull", R"({"op":"nothing","args":[]})", Kind::Reply, "null", json::array()},
    {"TextThatIsNotUtf8IsReplaced", R"({"op":"bad_text","args":[]})", Kind::Reply, "\"a\xef\xbf\xbd" "b\"",
     json::array()},
    // Failures of the operation reject the page's promise with their message.
    {"AFailureGivesItsMessage", R"({"op":"fail","args":[]})", Kind::Error, "boom: it's broken", json::array()},
    {"AFailureWithoutAMessage", R"({"op":"fail_oddly","args":[]})", Kind::Error, "unknown failure", json::array()},
    // Nothing outside the list reaches the host.
    {"UnderscoreOperationRefused", R"({"op":"_set_source","args":["/etc/passwd"]})", Kind::Error,
     "no operation named _set_source", std::nullopt},
    {"UnknownOperationRefused", R"({"op":"no_such_op","args":[]})", Kind::Error, "no operation named no_such_op",
     std::nullopt},
    {"NamesMatchExactly", R"({"op":"ECHO","args":[]})", Kind::Error, "no operation named ECHO", std::nullopt},
    {"NamesAreNotTrimmed", R"({"op":"echo ","args":[]})", Kind::Error, "no operation named echo ", std::nullopt},
    {"EmptyNameRefused", R"({"op":"","args":[]})", Kind::Error, "no operation named ", std::nullopt},
    // Messages the protocol cannot read.
    {"BadJson", R"({"op":"echo",)", Kind::Error, "parse error", std::nullopt},
    {"NotJsonAtAll", "echo", Kind::Error, "parse error", std::nullopt},
    {"EmptyMessage", "", Kind::Error, "parse error", std::nullopt},
    {"NoOp", R"({"args":[]})", Kind::Error, "'op' not found", std::nullopt},
    {"OpThatIsNoText", R"({"op":5,"args":[]})", Kind::Error, "type must be string", std::nullopt},
    {"MessageThatIsNoRecord", R"(["echo",[]])", Kind::Error, "cannot use at() with array", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Messages, PageProtocol, ::testing::ValuesIn(MESSAGE_CASES),
                         [](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

TEST(PageProtocolList, AnOperationOffTheListIsRefusedWhateverTheHostWouldDo) {
    RecordingHost host;
    ExposedObject exposed = host.exposed();
    exposed.operations = {};
    const PageAnswer answer = answer_page_message(exposed, R"({"op":"echo","args":[]})");
    EXPECT_EQ(answer.kind, Kind::Error);
    EXPECT_EQ(answer.text, "no operation named echo");
    EXPECT_TRUE(host.calls.empty());
}

}  // namespace
}  // namespace ovri::test
