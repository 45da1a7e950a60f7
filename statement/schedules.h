// The schedules of the assets and liabilities windows: each is a table of
// its own with the labelled fields its group shows.
#pragma once

#include <vector>

namespace statement {

struct ScheduleField {
  const char* label;
  const char* field;
  bool memo = false;
};

struct Schedule {
  const char* caption;    // the group's caption
  const char* component;  // the table component's name
  const char* fileName;   // in the data folder
  std::vector<ScheduleField> fields;
};

// The 18 asset schedules and the 8 liability schedules, in window order.
const std::vector<Schedule>& AssetSchedules();
const std::vector<Schedule>& LiabilitySchedules();

}  // namespace statement
