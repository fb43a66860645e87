// The fixture of the product's tests: a stand-in shell for the client starts and one
// test's installer runs, with the machine cleaned of the product before and after.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "productsupport.h"
#include "standinshell.h"

namespace product {

class ProductInstall : public testing::Test {
 protected:
  void SetUp() override {
    shell_ = std::make_unique<zultest::CStandInShell>(ZUL_WINDOWHOST_EXE);
    ASSERT_TRUE(shell_->Ready());
    run_ = std::make_unique<CProductRun>();
  }
  void TearDown() override {
    run_.reset();
    shell_.reset();
  }

  // Whether any trace line holds `text`.
  static bool Traced(const zultest::TracedRun& run, const std::string& text) {
    for (const std::string& line : run.traceLines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<zultest::CStandInShell> shell_;
  std::unique_ptr<CProductRun> run_;
};

}  // namespace product
