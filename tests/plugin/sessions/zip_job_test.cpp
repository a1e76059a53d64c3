#include "plugin/sessions/zip_job.h"

#include <gtest/gtest.h>

namespace tarvel::plugin {
namespace {

// A job is shown at its turn and taken by a download that began at or after it; one shown later is
// for an archive made or shown since, and stays.
TEST(ZipJob, ItsLifeFromTheRequestToTheDownload) {
  TZipJob job("Best", "Z:\\Best\\", "s");
  EXPECT_EQ(job.ZipFile(), "Best.zip");
  EXPECT_EQ(job.State(), TZipState::Queued);
  EXPECT_FALSE(job.Take(100)) << "not shown yet";
  job.Run();
  EXPECT_EQ(job.State(), TZipState::Running);
  job.Finish();
  EXPECT_EQ(job.State(), TZipState::Ready);
  job.Show(5);
  EXPECT_EQ(job.State(), TZipState::Shown);
  EXPECT_FALSE(job.Take(4)) << "shown after that download began";
  EXPECT_EQ(job.State(), TZipState::Shown);
  EXPECT_TRUE(job.Take(5));
  EXPECT_EQ(job.State(), TZipState::Taken);
  EXPECT_FALSE(job.Take(9)) << "taken once";
}

}  // namespace
}  // namespace tarvel::plugin
