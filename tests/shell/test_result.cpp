// Result's combinators and as_json: values flow on, errors pass untouched.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/json.h"
#include "shell/result.h"

namespace quillbox {
namespace {

Result<int> parse_count(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return make_error("not a count: " + text, ErrorKind::other);
    return std::stoi(text);
}

TEST(Result, AndThenRunsOnlyOnAValue) {
    int calls = 0;
    auto twice = [&](int n) -> Result<int> {
        ++calls;
        return n * 2;
    };
    Result<int> doubled = parse_count("21").and_then(twice);
    ASSERT_TRUE(doubled.ok());
    EXPECT_EQ(doubled.value(), 42);
    EXPECT_EQ(calls, 1);

    // An error passes through with its text and kind; the next step is not run.
    Result<int> failed = parse_count("x1").and_then(twice);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "not a count: x1");
    EXPECT_EQ(failed.error().kind, ErrorKind::other);
    EXPECT_EQ(calls, 1);

    // The step's own error is the answer, and it may change the value's type.
    Result<std::string> refused = parse_count("7").and_then([](int) -> Result<std::string> {
        return make_error("too few", ErrorKind::cancelled);
    });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "too few");
    EXPECT_EQ(refused.error().kind, ErrorKind::cancelled);

    // A step that answers nothing gives Result<void>.
    EXPECT_TRUE(parse_count("1").and_then([](int) { return Result<void>(); }).ok());
}

TEST(Result, TransformMapsTheValueAndKeepsTheError) {
    Result<std::string> text = parse_count("5").transform([](int n) { return std::string(n, '*'); });
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(), "*****");

    bool ran = false;
    Result<std::string> failed = parse_count("").transform([&](int) {
        ran = true;
        return std::string("never");
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "not a count: ");
    EXPECT_FALSE(ran);

    // A function that returns nothing makes a Result<void>.
    int seen = 0;
    Result<void> done = parse_count("3").transform([&](int n) { seen = n; });
    EXPECT_TRUE(done.ok());
    EXPECT_EQ(seen, 3);
}

TEST(Result, VoidResultsChainLikeValues) {
    const Result<void> fine;
    const Result<void> broken = make_error("disk full", ErrorKind::none);

    EXPECT_EQ(fine.transform([] { return 1; }).value(), 1);
    EXPECT_EQ(fine.and_then([]() -> Result<int> { return 2; }).value(), 2);

    bool ran = false;
    Result<int> skipped = broken.and_then([&]() -> Result<int> {
        ran = true;
        return 3;
    });
    EXPECT_FALSE(ran);
    ASSERT_FALSE(skipped.ok());
    EXPECT_EQ(skipped.error().message, "disk full");
    EXPECT_EQ(broken.transform([&] { ran = true; }).error().message, "disk full");
    EXPECT_FALSE(ran);
}

TEST(Result, RvalueResultsMoveTheirValueOn) {
    // A move-only value only gets through if the rvalue forms move it.
    Result<std::unique_ptr<int>> boxed = std::make_unique<int>(9);
    Result<int> unboxed = std::move(boxed).transform([](std::unique_ptr<int> p) { return *p; });
    EXPECT_EQ(unboxed.value(), 9);

    Result<std::unique_ptr<int>> again = std::make_unique<int>(4);
    Result<int> chained = std::move(again).and_then([](std::unique_ptr<int> p) -> Result<int> { return *p + 1; });
    EXPECT_EQ(chained.value(), 5);
}

TEST(AsJson, AnswersBecomeWhatThePageReceives) {
    EXPECT_EQ(Result<void>().transform(as_json).value(), Json(nullptr));
    EXPECT_EQ(Result<std::string>("Firefox").transform(as_json).value(), Json("Firefox"));
    EXPECT_EQ(Result<bool>(true).transform(as_json).value(), Json(true));
    EXPECT_EQ(Result<std::optional<std::string>>(std::nullopt).transform(as_json).value(), Json(nullptr));
    EXPECT_EQ(Result<std::optional<std::string>>(std::string("sk-1")).transform(as_json).value(), Json("sk-1"));
    Result<Json> failed = Result<void>(make_error("no", ErrorKind::permission)).transform(as_json);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, ErrorKind::permission);
}

}  // namespace
}  // namespace quillbox
