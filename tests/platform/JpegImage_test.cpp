// The JPEG decoder of the forms' pictures: the program's own pictures decode
// to their sizes with plausible colours; cut, corrupted, empty and foreign
// data raise EJpegError, and so does a missing file.
#include "platform/JpegImage.h"
#include "tests/support/DataDir.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace vo {
namespace {


TEST(JpegImage, TheProgramsPicturesDecodeToTheirSizes) {
    const TRgbImage about = LoadJpegFile(test::DataDir() + "/Pictures/About.jpg");
    EXPECT_EQ(about.Width, 277);
    EXPECT_EQ(about.Height, 193);
    ASSERT_EQ(about.Pixels.size(), 277u * 193u * 3u);
    // The top left is dark blue, the carriage orange.
    EXPECT_GT(about.Pixels[2], about.Pixels[0]);
    const std::size_t carriage = (static_cast<std::size_t>(193 / 2) * 277 + 277 / 2) * 3;
    EXPECT_GT(about.Pixels[carriage], 180);
    EXPECT_LT(about.Pixels[carriage + 2], 100);

    const TRgbImage logo = LoadJpegFile(test::DataDir() + "/Pictures/Logo.jpg");
    EXPECT_EQ(logo.Width, 161);
    EXPECT_EQ(logo.Height, 47);
}

TEST(JpegImage, DamagedOrForeignDataIsAnError) {
    const std::string good = test::ReadText(test::DataDir() + "/Pictures/About.jpg");
    ASSERT_GT(good.size(), 1000u);
    std::string corrupt = good;
    for (std::size_t i = good.size() / 2; i < good.size() / 2 + 64; ++i) corrupt[i] = static_cast<char>(0xFF);
    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "not a picture at all"},
        {"header only", good.substr(0, 200)},
        {"cut in the scan", good.substr(0, good.size() / 2)},
        {"corrupt scan", corrupt},
        {"start and end markers", std::string("\xFF\xD8\xFF\xD9", 4)},
    };
    for (const auto& c : cases)
        EXPECT_THROW(DecodeJpeg(c.Bytes), EJpegError) << c.Name;
    EXPECT_THROW(LoadJpegFile(test::DataDir() + "/Pictures/none.jpg"), EJpegError);
}

} // namespace
} // namespace vo
