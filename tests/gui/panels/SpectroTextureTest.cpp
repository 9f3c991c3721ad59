/*
 * Turns spectrum cells into pixels and checks which columns are converted, which bytes result and
 * when OpenGL is called, all without a real context. The scroll tests paint cells from view(),
 * whose level depends only on the absolute column and the row, and compare the picture with
 * fresh(), a forced paint into a new one; a partial paint is right when the bytes are equal. The
 * texture tests install a table of counting calls through their fixture, which also resets it and
 * the ready flag, because both are shared by the whole process. The colour table test needs the
 * plot context that exists while its Frames object lives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/GlContext.h"
#include "gui/panels/SpectroTexture.h"
#include "gui/plot/Colormaps.h"
#include "tests/gui/panels/SpectroFixtures.h"

namespace {

using gui::SpectroColor;
using gui::SpectroPixels;
using gui::SpectroTexture;

// A table whose entry i is (i, 255 - i, i / 2, 255), so a pixel tells its entry.
std::vector<uint8_t> rampLut() {
    // 256 entries of 4 bytes, the size the conversion expects.
    std::vector<uint8_t> lut(1024);
    for (int i = 0; i < 256; ++i) {
        lut[size_t(i) * 4] = uint8_t(i);
        lut[size_t(i) * 4 + 1] = uint8_t(255 - i);
        // Integer division: entry 128 is (128, 127, 64, 255) and entry 255 is (255, 0, 127, 255).
        lut[size_t(i) * 4 + 2] = uint8_t(i / 2);
        lut[size_t(i) * 4 + 3] = 255;
    }
    return lut;
}

// Window sum 1, N 8, full scale 1: a cell of bin 0 with power p has amplitude sqrt(p), so power
// 10^(dB / 10) lands on that dB value.
struct SpectroColours : ::testing::Test {
    // The colour settings below hold this table's address, and so do the copies tests make of
    // them.
    std::vector<uint8_t> lut = rampLut();
    // With a floor of -90 and a range of 90, 0 dB is the top of the scale.
    SpectroColor color{1.0, 8, 1.0, -90, 90, &lut, gui::kSpectroEmptyRgba};

    // For -45 dB the power is 10^-4.5, about 3.16e-5; its root 0.00562 is -45 dB again as an
    // amplitude.
    static dsp::SpectraCell cellAt(double db) { return {float(std::pow(10.0, db / 10)), 0}; }
    // Packs the entry with red in the lowest byte, as texel() reads it on a little-endian machine:
    // entry(128) is 0xff407f80.
    uint32_t entry(int i) const { return uint32_t(i) | uint32_t(255 - i) << 8 | uint32_t(i / 2) << 16 | 0xff000000u; }

    // `count` columns of `rows` cells, column j at j * 10 - 80 dB whatever the row.
    static std::vector<dsp::SpectraCell> view(uint32_t first, uint32_t count, uint32_t rows) {
        std::vector<dsp::SpectraCell> cells;
        // The level repeats every 9 columns and rises by 1 dB a row: column 100, row 2 is 100 % 9
        // = 1, so -80 + 10 + 2 = -68 dB. As it depends on the absolute column, two views agree
        // where they overlap.
        for (uint32_t j = 0; j < count; ++j)
            for (uint32_t r = 0; r < rows; ++r) cells.push_back(cellAt(-80.0 + (first + j) % 9 * 10 + r));
        return cells;
    }
    // The same view painted from scratch.
    std::vector<uint8_t> fresh(uint32_t width, uint32_t rows, uint32_t first, uint32_t count, const uint8_t* present) {
        SpectroPixels p;
        p.reset(width, rows);
        const std::vector<dsp::SpectraCell> cells = view(first, count, rows);
        // Forced and into a new picture, so nothing from an earlier paint can enter the reference.
        p.paint(cells.data(), rows, first, count, color, present, true);
        return p.pixels;
    }
    uint32_t texel(const SpectroPixels& p, uint32_t x, uint32_t y) {
        uint32_t v = 0;
        // Pixels lie row by row, while cells lie column by column, so texel (x, y) belongs to cell
        // x * rows + y. The copy avoids reading bytes through a pointer of another type.
        std::memcpy(&v, &p.pixels[(size_t(y) * p.width + x) * 4], 4);
        return v;
    }
};

TEST_F(SpectroColours, DbValuesMapOntoTheTableEnds) {
    // Zero power has no finite dB value; it must land on the lowest entry.
    EXPECT_EQ(SpectroTexture::rgbaOfPower({0, 0}, color), entry(0)) << "no energy";
    EXPECT_EQ(SpectroTexture::rgbaOfPower(cellAt(-120), color), entry(0)) << "below the floor";
    EXPECT_EQ(SpectroTexture::rgbaOfPower({1, 0}, color), entry(255)) << "floor + range";
    EXPECT_EQ(SpectroTexture::rgbaOfPower({100, 0}, color), entry(255)) << "above";
    EXPECT_EQ(SpectroTexture::rgbaOfPower(cellAt(-45), color), entry(128)) << "halfway: 0.5 + 127.5";
    // NaN has no valid conversion to an integer index, so it has to be caught before the lookup.
    EXPECT_EQ(SpectroTexture::rgbaOfPower({std::nanf(""), 0}, color), entry(0));

    SpectroColor broken = color;
    // One entry short of 256. Unusable settings give 0, which is transparent and so differs from
    // entry(0), whose alpha is 255.
    std::vector<uint8_t> shortTable(1020);
    broken.lut = &shortTable;
    EXPECT_EQ(SpectroTexture::rgbaOfPower({1, 0}, broken), 0u);
    broken = color;
    broken.lut = nullptr;
    EXPECT_EQ(SpectroTexture::rgbaOfPower({1, 0}, broken), 0u);
    broken = color;
    // The range and, below, the window sum scale the value by division, so zero is refused.
    broken.dbRange = 0;
    EXPECT_EQ(SpectroTexture::rgbaOfPower({1, 0}, broken), 0u);
    broken = color;
    broken.windowSum = 0;
    EXPECT_EQ(SpectroTexture::rgbaOfPower({1, 0}, broken), 0u);
}

TEST_F(SpectroColours, AScrollConvertsOnlyTheNewColumns) {
    constexpr uint32_t width = 12, rows = 4;
    SpectroPixels p;
    p.reset(width, rows);
    std::vector<dsp::SpectraCell> cells = view(100, width, rows);
    ASSERT_TRUE(p.paint(cells.data(), rows, 100, width, color, nullptr, false));
    EXPECT_EQ(p.convertedColumns, width) << "the first paint after a reset converts all";

    // The moves run in order, each from the position the one before left. Only a step forward by
    // less than the width reuses pixels: 100 to 103 converts 3 and 114 to 125 converts 11, while
    // 102 to 114 leaves no overlap. Staying in place or going back converts everything.
    const struct {
        const char* name;
        uint32_t first;
        uint32_t converted;
    } moves[] = {
        {"on by 3", 103, 3},
        {"still", 103, width},
        {"back", 101, width},
        {"on by 1", 102, 1},
        {"a jump of the width", 114, width},
        {"on by width - 1", 125, width - 1},
    };
    for (const auto& m : moves) {
        cells = view(m.first, width, rows);
        ASSERT_TRUE(p.paint(cells.data(), rows, m.first, width, color, nullptr, false)) << m.name;
        EXPECT_EQ(p.convertedColumns, m.converted) << m.name;
        EXPECT_EQ(p.originColumn, m.first) << m.name;
        // The count alone could hide columns shifted to the wrong place; the bytes cannot.
        EXPECT_EQ(p.pixels, fresh(width, rows, m.first, width, nullptr)) << m.name;
    }
    // A forced paint converts everything.
    ASSERT_TRUE(p.paint(cells.data(), rows, 126, width, color, nullptr, true));
    // Without the force, the step from 125 to 126 would have converted one column.
    EXPECT_EQ(p.convertedColumns, width);
}

TEST_F(SpectroColours, ColumnsWithoutDataAreGreyAndTheirFlagsFollowTheView) {
    constexpr uint32_t width = 10, rows = 3;
    SpectroPixels p;
    p.reset(width, rows);
    // The newest two columns are not computed yet.
    std::vector<uint8_t> present(width, 1);
    present[8] = present[9] = 0;
    std::vector<dsp::SpectraCell> cells = view(0, width, rows);
    ASSERT_TRUE(p.paint(cells.data(), rows, 0, width, color, present.data(), false));
    EXPECT_EQ(texel(p, 9, 0), gui::kSpectroEmptyRgba);
    // The flags are kept for each picture column, so the next paint can tell which columns have
    // since gained or lost their data.
    EXPECT_EQ(p.columnPresent[9], 0);
    EXPECT_EQ(p.columnPresent[7], 1);

    // Scrolled by 3 while they filled in: the 3 new columns and the 2 that now hold data.
    present.assign(width, 1);
    // Absolute column 12 is the newest one now and has no data yet.
    present[9] = 0;
    cells = view(3, width, rows);
    ASSERT_TRUE(p.paint(cells.data(), rows, 3, width, color, present.data(), false));
    // Columns 8 and 9 moved to 5 and 6 and are now present; 7, 8 and 9 are new. The grey column 9
    // counts as converted too.
    EXPECT_EQ(p.convertedColumns, 5u);
    EXPECT_EQ(p.pixels, fresh(width, rows, 3, width, present.data()));
    EXPECT_EQ(p.columnPresent, present);
    // On by one more: the new column, the one that filled in (now at 8) and one that lost its data
    // inside the overlap, which is drawn empty again.
    present[2] = 0;
    cells = view(4, width, rows);
    ASSERT_TRUE(p.paint(cells.data(), rows, 4, width, color, present.data(), false));
    // Column 9 is new, 8 was the absent column 9 before the step, and 2 was the present column 3.
    EXPECT_EQ(p.convertedColumns, 3u);
    EXPECT_EQ(texel(p, 2, 1), gui::kSpectroEmptyRgba);
    EXPECT_EQ(p.pixels, fresh(width, rows, 4, width, present.data()));
}

// The picture is 6 columns wide and 2 rows high, and gets first 4 columns and then 9.
TEST_F(SpectroColours, FewerColumnsAlignLeftAndMoreShowTheNewest) {
    SpectroPixels p;
    p.reset(6, 2);
    std::vector<dsp::SpectraCell> cells = view(20, 4, 2);
    ASSERT_TRUE(p.paint(cells.data(), 2, 20, 4, color, nullptr, false));
    EXPECT_EQ(p.originColumn, 20u);
    EXPECT_EQ(texel(p, 3, 1), SpectroTexture::rgbaOfPower(cells[3 * 2 + 1], color));
    EXPECT_EQ(texel(p, 4, 0), gui::kSpectroEmptyRgba);
    // Unused columns to the right are flagged absent, like columns without data.
    EXPECT_EQ(p.columnPresent, (std::vector<uint8_t>{1, 1, 1, 1, 0, 0}));

    cells = view(20, 9, 2);
    ASSERT_TRUE(p.paint(cells.data(), 2, 20, 9, color, nullptr, false));
    // Of 9 columns the last 6 are shown: 20 + 9 - 6 = 23, so the first 3 columns of cells are
    // skipped.
    EXPECT_EQ(p.originColumn, 23u);
    EXPECT_EQ(texel(p, 0, 0), SpectroTexture::rgbaOfPower(cells[3 * 2], color));
    // Column 26 is among the shown ones and lies at 26 % 9 * 10 - 80 = 0 dB, which gives entry 255
    // with red at 255.
    EXPECT_EQ(p.maxBrightness, 255) << "the ramp's brightest byte among the converted columns";

    // Rows that do not match the picture draw nothing.
    EXPECT_FALSE(p.paint(cells.data(), 3, 20, 9, color, nullptr, false));
    // A refused paint reports no conversions instead of leaving the count of the last good one.
    EXPECT_EQ(p.convertedColumns, 0u);
    EXPECT_FALSE(p.paint(nullptr, 2, 20, 9, color, nullptr, false));
    EXPECT_FALSE(p.paint(cells.data(), 2, 20, 0, color, nullptr, false));
}

// OpenGL calls that only count, for textures without a real context.
struct FakeGl {
    // Static, since the table's functions have no object; the fixture clears the counters before
    // each test.
    static inline int created = 0, uploads = 0, destroyed = 0;
    static inline bool failUpload = false;
    // Names start at 41, so they are never 0, the value for no texture, and cannot be mistaken for
    // a count.
    static uint32_t create(uint32_t, uint32_t, const uint8_t*) { return uint32_t(++created + 40); }
    static bool upload(uint32_t, uint32_t, uint32_t, const uint8_t*) {
        ++uploads;
        return !failUpload;
    }
    static void destroy(uint32_t) { ++destroyed; }
    // Static storage keeps the installed pointer valid for the whole process.
    static constexpr gui::SpectroGl table{create, upload, destroy};
};

// Adds the counting OpenGL table to the colours and views of the base fixture.
struct SpectroTextures : SpectroColours {
    SpectroTextures() {
        FakeGl::created = FakeGl::uploads = FakeGl::destroyed = 0;
        FakeGl::failUpload = false;
        gui::setSpectroGlForTest(&FakeGl::table);
    }
    // Runs after the test body's locals are gone, so a texture destroyed at the end of a test
    // still meets the fake table and not the real calls.
    ~SpectroTextures() override {
        gui::setSpectroGlForTest(nullptr);
        gui::setGlContextReady(false);
    }
};

TEST_F(SpectroTextures, NothingIsCreatedWithoutTheContextAndALateReleaseFreesOnlyMemory) {
    // Set explicitly, because the flag is global and another test may have left it on.
    SpectroTexture::setContextReady(false);
    SpectroTexture texture;
    EXPECT_FALSE(texture.resize(10, 4));
    EXPECT_FALSE(texture.valid);
    EXPECT_EQ(FakeGl::created, 0);

    SpectroTexture::setContextReady(true);
    EXPECT_TRUE(gui::glContextReady()) << "one flag with the main window's";
    ASSERT_TRUE(texture.resize(10, 4));
    EXPECT_EQ(texture.glTexture, 41u);
    // The id given to Dear ImGui is the texture name itself, cast to its type.
    EXPECT_EQ(texture.textureId, reinterpret_cast<ImTextureID>(uintptr_t(41)));
    EXPECT_EQ(texture.cpu.pixels, std::vector<uint8_t>(10 * 4 * 4, 0)) << "transparent";
    const std::vector<dsp::SpectraCell> cells = view(0, 10, 4);
    texture.paint(cells.data(), 4, 0, 10, color, nullptr, false);
    EXPECT_EQ(FakeGl::uploads, 1);
    const std::vector<uint8_t> painted = texture.cpu.pixels;
    EXPECT_TRUE(texture.resize(10, 4)) << "the same size";
    EXPECT_EQ(FakeGl::created, 1);
    EXPECT_EQ(texture.cpu.pixels, painted) << "keeps its pixels";
    // A new size replaces the texture: the old name is destroyed, another is created and the
    // record of the painted width starts at 0.
    ASSERT_TRUE(texture.resize(11, 4));
    EXPECT_EQ(FakeGl::destroyed, 1);
    EXPECT_EQ(texture.cpu.paintedWidth, 0u);
    // The temporary view lives until the end of the full expression, so the pointer stays valid
    // during the paint.
    texture.paint(view(0, 11, 4).data(), 4, 0, 11, color, nullptr, false);
    EXPECT_EQ(texture.cpu.convertedColumns, 11u) << "the first paint after a resize converts all";

    // An upload error leaves it not valid: the panel draws rectangles until a resize succeeds.
    FakeGl::failUpload = true;
    texture.paint(view(1, 11, 4).data(), 4, 1, 11, color, nullptr, false);
    EXPECT_FALSE(texture.valid);
    FakeGl::failUpload = false;

    // The flag goes down before the release, as when the context is lost first. The one counted
    // destruction stays that of the resize.
    SpectroTexture::setContextReady(false);
    texture.destroy();
    EXPECT_EQ(FakeGl::destroyed, 1) << "no OpenGL call after the context is gone";
    EXPECT_EQ(texture.glTexture, 0u);
    EXPECT_TRUE(texture.cpu.pixels.empty());
    {
        SpectroTexture::setContextReady(true);
        SpectroTexture other;
        ASSERT_TRUE(other.resize(2, 2));
        // Lowered inside the scope, so the destructor of the second texture runs without a
        // context.
        SpectroTexture::setContextReady(false);
    }
    EXPECT_EQ(FakeGl::destroyed, 1) << "destroyed with the panel after the context went";
}

TEST(SpectroLut, SampledFromPlasmaOnlyWithAPlotContext) {
    std::vector<uint8_t> lut{1, 2, 3};
    // A failed build must leave the caller's table as it was.
    EXPECT_FALSE(gui::buildSpectroLut(lut));
    EXPECT_EQ(lut, (std::vector<uint8_t>{1, 2, 3}));

    // From here on a plot context exists, until the end of the test.
    spectrotest::Frames frames;
    ASSERT_TRUE(gui::buildSpectroLut(lut));
    ASSERT_EQ(lut.size(), 1024u);
    EXPECT_EQ(gui::spectroColormapIndex(), gui::plot::colormapIndex("Plasma"));
    // Both ends and the middle; entry i samples the map at i / 255, so the last entry is exactly
    // its end.
    for (int i : {0, 128, 255}) {
        const ImVec4 c = gui::plot::sampleColormap(float(i) / 255.0f, gui::spectroColormapIndex());
        EXPECT_EQ(lut[size_t(i) * 4], uint8_t(c.x * 255 + 0.5f)) << i;
        EXPECT_EQ(lut[size_t(i) * 4 + 1], uint8_t(c.y * 255 + 0.5f)) << i;
        EXPECT_EQ(lut[size_t(i) * 4 + 2], uint8_t(c.z * 255 + 0.5f)) << i;
        EXPECT_EQ(lut[size_t(i) * 4 + 3], 255) << i;
    }
    // Plasma runs from a dark blue to a bright yellow.
    EXPECT_LT(lut[0] + lut[1], 60);
    EXPECT_GT(lut[255 * 4] + lut[255 * 4 + 1], 450);
    EXPECT_EQ(gui::plot::currentColormap(), gui::plot::style().colormap) << "the push is popped";
}

}  // namespace
