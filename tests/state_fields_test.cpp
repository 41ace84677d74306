// The one list of the interpreter state's fields: whole, each field once, each walk told what
// to do with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "script/State.h"
#include "support/TestPlayer.h"

namespace orv::test {

// Adding a field to TInterpreterState and not to forEachStateField makes saving, loading,
// the dump and explore pass it over without a word: this is where it is caught.
TEST(StateFields, TheListNamesEveryFieldOfTheStateOnce) {
    TInterpreterState s;
    const auto* begin = reinterpret_cast<const unsigned char*>(&s);
    const auto* end = begin + sizeof s;
    std::set<std::string> names;
    std::set<const void*> places;
    size_t listed = 0;
    forEachStateField(
        [&](const StateField& f, auto& field) {
            ++listed;
            EXPECT_TRUE(names.insert(f.name).second) << f.name << " is listed twice";
            const auto* at = reinterpret_cast<const unsigned char*>(&field);
            EXPECT_TRUE(at >= begin && at + sizeof field <= end) << f.name << " is not a field of the state";
            EXPECT_TRUE(places.insert(at).second) << f.name << " is a field listed under another name too";
            EXPECT_EQ(f.run == SaveRun::None, (f.use & kSaved) == 0) << f.name;
        },
        s);
    EXPECT_EQ(listed, kInterpreterStateFields)
        << "TInterpreterState has " << kInterpreterStateFields << " fields and forEachStateField lists " << listed
        << ": add the new field to the list in script/State.h";
}

// Each field the list gives a place in the dump is there, at that place.
TEST(StateFields, TheDumpShowsEachListedFieldAtItsPlace) {
    Played p("{vr 'n'}{eq 'n' 4}Some text", 500);
    const nlohmann::json d = p.dump();
    size_t dumped = 0;
    forEachStateField(
        [&](const StateField& f, const auto&) {
            const std::string place = f.dump;
            if (place.empty()) return;
            ++dumped;
            const size_t slash = place.find('/');
            const bool there = slash == std::string::npos
                                   ? d.contains(place)
                                   : d.contains(place.substr(0, slash)) &&
                                         d[place.substr(0, slash)].contains(place.substr(slash + 1));
            EXPECT_TRUE(there) << f.name << " is not at " << place;
        },
        static_cast<const TInterpreterState&>(p.player.M()));
    EXPECT_GT(dumped, 0u);
    EXPECT_EQ(d["script"]["file"], "script/apex.txt");
}

}  // namespace orv::test
