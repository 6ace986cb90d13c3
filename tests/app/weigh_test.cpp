// F2 at the two weight prompts: the host's reading typed into the field as
// digits, nothing where there is none, and F2 as any other key elsewhere.
#include "app/app.h"
#include "tests/app/digits.h"
#include "tests/app/harness.h"

#include "keyscript/keyscript.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// A host with a scale that reads `weight` ("" none, nullopt no scale), and
// may type keys while it reads.
struct Scale : host::Headless {
    std::optional<std::string> weight;
    std::string typed_meanwhile;
    std::vector<int> widths; // of each field weighed at
    std::optional<std::string> weigh(int width) override {
        widths.push_back(width);
        std::vector<host::Key> keys;
        std::string error;
        EXPECT_TRUE(keyscript::parse_keys(typed_meanwhile, keys, &error)) << error;
        for (const host::Key &k : keys) pc::kb_push(k.word, k.shift);
        return weight;
    }
};

struct Result {
    std::vector<int> widths;
    std::string field; // the SCALE WEIGHT or CALF WEIGHT field at the end
    int weight = -1;   // the weight panel at the end
};

Result run(const std::string &keys, std::optional<std::string> weight, const std::string &meanwhile = "") {
    harness::power_on();
    Scale h;
    h.weight = weight;
    h.typed_meanwhile = meanwhile;
    std::string error;
    EXPECT_TRUE(keyscript::parse_keys(keys, h.script, &error)) << error;
    host::run(h, app::main);
    return {h.widths, harness::text_at(12, 21, 5), digits::read_panel(71, 10)};
}

TEST(Weigh, F2AtScaleWeightTypesTheReading) {
    // Rate 0, 2 head, then at SCALE WEIGHT.
    const std::string start = "0<enter>2<enter>";
    {
        SCOPED_TRACE("in place of what the field shows");
        const Result r = run(start + "12<f2>", "1234");
        EXPECT_EQ(r.widths, std::vector<int>{5});
        EXPECT_EQ(r.field, "1234 ");
    }
    {
        SCOPED_TRACE("Enter takes it as typed");
        EXPECT_EQ(run(start + "<f2><enter>", "1234").weight, 1234);
    }
    {
        SCOPED_TRACE("the field's limit applies: above 50000 is asked again");
        const Result r = run(start + "<f2><enter>", "50001");
        EXPECT_EQ(r.weight, 0);
        EXPECT_EQ(r.field, "50001");
    }
    {
        SCOPED_TRACE("keys typed while it reads come after the reading");
        EXPECT_EQ(run(start + "<f2>", "4321", "<enter>").weight, 4321);
    }
    {
        SCOPED_TRACE("no reading: the field stays, and keys typed meanwhile still come");
        const Result r = run(start + "12<f2>", "", "3");
        EXPECT_EQ(r.field, "123  ");
    }
    {
        SCOPED_TRACE("no scale: F2 is a key the field ignores");
        const Result r = run(start + "12<f2>", std::nullopt);
        EXPECT_EQ(r.widths, std::vector<int>{5});
        EXPECT_EQ(r.field, "12   ");
    }
}

TEST(Weigh, F2AtCalfWeightAndNowhereElse) {
    // 3 head, 1000, N, 1 calf, then CALF WEIGHT (field at 14, 21, 4 wide).
    const Result calf = run("0<enter>3<enter>1000<enter>n1<enter><f2>", "250");
    EXPECT_EQ(calf.widths, std::vector<int>{4});
    EXPECT_EQ(harness::text_at(14, 21, 4), "250 ");
    // F2 at the rate, the head count, the calves and the question: never
    // weighed, nothing changes (at PRESS ANY KEY it is any key, as before).
    const Result elsewhere = run("<f2>0<enter><f2>3<enter>1000<enter><f2>n<f2>0<enter>", "777");
    EXPECT_TRUE(elsewhere.widths.empty());
    EXPECT_EQ(elsewhere.weight, 1000);
    EXPECT_NE(harness::text_at(7, 21, 29).find("PRESS ANY KEY"), std::string::npos);
}

} // namespace
