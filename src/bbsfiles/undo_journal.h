// The undo journal, Harrowix.UND: its format (journal_format.h), its framing
// (journal_frame.h), its records (journal_records.h), reading it
// (journal_reader.h) and appending to it (journal_file.h).
#pragma once

#include "base/file_names.h"
#include "bbsfiles/journal_file.h"
#include "bbsfiles/journal_format.h"
#include "bbsfiles/journal_reader.h"
#include "bbsfiles/journal_records.h"
