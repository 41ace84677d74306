// orvane lint: reads every script of a story as the player would and reports what will go
// wrong when it plays, as FILE:LINE:COL: error|warning: message.
#pragma once
#include <string>
#include <vector>

namespace orv {

struct LintFinding {
    std::string file;  // relative to the story folder, as the folder spells it
    int line = 0;      // from 1; 0 for the file as a whole
    int col = 0;       // from 1; 0 for the line as a whole
    bool error = true;
    std::string message;  // UTF-8
};

struct LintResult {
    std::vector<LintFinding> findings;  // by file, line and column
    int files = 0;
    int lines = 0;
    int errors() const;
    int warnings() const;
};

// Checks the story in storyDir.
LintResult lintStory(const std::string& storyDir);

// The `orvane lint [--json] [--strict] [STORY_DIR]` command: prints the findings and a summary;
// returns 0 when clean, 1 for warnings only under --strict (else 0), 2 for errors.
int runLint(int argc, char** argv);

}  // namespace orv
