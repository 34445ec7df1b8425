/*
 * Checks how a phone stores its pitch points: creation, growth of the point array,
 * percent-to-millisecond conversion, clearing and scaling. Each test builds phones directly,
 * without a parser or a source, and frees each one itself. Points go in as a percentage of the
 * duration and are read back in milliseconds, so the duration chosen at creation decides the
 * expected positions.
 */
#include "phonetic/phone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace quenda {
namespace {

TEST(Phone, CreateCopiesTheNameAndStartsWithRoomForTwoPoints)
{
    char name[] = "aa";
    Phone* phone = phone_create(name, 80.5f);
    // Overwriting the caller's buffer shows that the phone has its own copy; a kept pointer would
    // now read "xa".
    name[0] = 'x';
    EXPECT_STREQ(phone->name, "aa");
    EXPECT_EQ(phone->duration, 80.5f);
    EXPECT_EQ(phone->point_count, 0);
    EXPECT_EQ(phone->point_capacity, 2);
    phone_free(phone);

    Phone* sized = phone_create_sized("b", 3.0f, 5);
    EXPECT_EQ(sized->point_capacity, 5);
    EXPECT_EQ(sized->point_count, 0);
    phone_free(sized);
}

TEST(Phone, GrowsByTwoBeforeTheLastEntryIsUsed)
{
    // Capacity seen after each point is added: one entry always stays spare.
    const std::vector<int> from_create = {2, 4, 4, 6, 6, 8, 8};
    // At a duration of 100 ms, percent and milliseconds are the same number, so point i is
    // expected at exactly 10 * i. The values are checked after the loop, once the array has grown
    // three times, so a growth step that lost earlier points would show.
    Phone* phone = phone_create("a", 100.0f);
    for (std::size_t i = 0; i < from_create.size(); i++) {
        phone_add_point(phone, 10.0f * static_cast<float>(i), 100.0f + static_cast<float>(i));
        EXPECT_EQ(phone->point_capacity, from_create[i]) << "after point " << i + 1;
        EXPECT_LT(phone->point_count, phone->point_capacity);
    }
    for (int i = 0; i < phone->point_count; i++) {
        EXPECT_EQ(phone->points[i].position, 10.0f * static_cast<float>(i));
        EXPECT_EQ(phone->points[i].frequency, 100.0f + static_cast<float>(i));
    }
    phone_free(phone);

    // With a capacity of 1 the first point would already take the last entry, so the array grows
    // to 1 + 2 = 3 before it is stored.
    Phone* one = phone_create_sized("a", 10.0f, 1);
    phone_add_point(one, 0.0f, 1.0f);
    EXPECT_EQ(one->point_capacity, 3);
    phone_free(one);
}

TEST(Phone, PercentIsConvertedWithTheDurationAtTheTimeOfTheCall)
{
    struct Case {
        float duration, percent, position;
    };
    const Case cases[] = {
        {0.0f, 75.0f, 0.0f},      // a phone of no length puts every point at 0
        {200.0f, 50.0f, 100.0f},
        {200.0f, 150.0f, 300.0f}, // outside the phone, accepted
        {200.0f, -25.0f, -50.0f},
        // (percent / 100) x duration in double, rounded to float once: the
        // float-only product would give 0x1.1f5326p+3.
        {70.7f, 12.7f, 0x1.1f5324p+3f},
    };
    for (const Case& c : cases) {
        Phone* phone = phone_create("a", c.duration);
        phone_add_point(phone, c.percent, 120.0f);
        // The comparison must be exact: the two products for 70.7 ms and 12.7 % differ by one
        // float step, which EXPECT_FLOAT_EQ would accept.
        EXPECT_EQ(phone->points[0].position, c.position) << c.duration << " ms, " << c.percent << " %";
        EXPECT_EQ(phone->points[0].frequency, 120.0f);
        phone_free(phone);
    }

    Phone* phone = phone_create("a", 100.0f);
    phone_add_point(phone, 50.0f, 120.0f);
    phone->duration = 300.0f;
    phone_add_point(phone, 50.0f, 130.0f);
    EXPECT_EQ(phone->points[0].position, 50.0f);  // earlier point keeps its milliseconds
    EXPECT_EQ(phone->points[1].position, 150.0f);
    phone_free(phone);
}

TEST(Phone, ClearKeepsTheArrayAndItsCapacity)
{
    Phone* phone = phone_create("a", 100.0f);
    // Five points take the capacity from 2 through 4 to 6, so a clear that went back to the
    // initial size would be noticed.
    for (int i = 0; i < 5; i++)
        phone_add_point(phone, 10.0f, 100.0f);
    const PitchPoint* array = phone->points;
    ASSERT_EQ(phone->point_capacity, 6);
    phone_clear_points(phone);
    EXPECT_EQ(phone->point_count, 0);
    phone_add_point(phone, 20.0f, 140.0f);
    EXPECT_EQ(phone->point_capacity, 6);
    EXPECT_EQ(phone->points, array);
    EXPECT_EQ(phone->point_count, 1);
    EXPECT_EQ(phone->points[0].position, 20.0f);
    phone_free(phone);
}

TEST(Phone, ScaleStretchesTimeAndDividesFrequency)
{
    Phone* phone = phone_create("a", 100.0f);
    phone_add_point(phone, 50.0f, 120.0f);
    phone_add_point(phone, 100.0f, 90.0f);
    phone_scale(phone, 2.0f);
    EXPECT_EQ(phone->duration, 200.0f);
    EXPECT_EQ(phone->points[0].position, 100.0f);
    EXPECT_EQ(phone->points[0].frequency, 60.0f);
    EXPECT_EQ(phone->points[1].position, 200.0f);
    EXPECT_EQ(phone->points[1].frequency, 45.0f);

    const PitchPoint before[2] = {phone->points[0], phone->points[1]};
    // A ratio of 1 must leave the points identical byte for byte.
    phone_scale(phone, 1.0f);
    EXPECT_EQ(phone->duration, 200.0f);
    EXPECT_EQ(std::memcmp(phone->points, before, sizeof before), 0);
    phone_free(phone);
}

}  // namespace
}  // namespace quenda
