// The task calendar's month grids: day labels and cell classes following the week start.
#include "tests/lists_test/fixture.h"

namespace {

// Holds one entry per day cell, in page order, with labels and classes kept parallel.
struct Grid {
    std::vector<std::string> labels;
    std::vector<std::string> classes;
};

// Collects the class attribute and the day label of each day cell. The weekday header cells lack
// the date span, so they are not collected. The lazy label group stops at the first closing span
// before the cell's task block.
Grid grid_of(const std::string& html) {
    Grid grid;
    static const std::regex cell("<td class='([^']*)'><span class='date'><span class='number'>(.*?)</span><div");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), cell); it != std::sregex_iterator(); ++it) {
        grid.classes.push_back((*it)[1]);
        grid.labels.push_back((*it)[2]);
    }
    return grid;
}

// Builds labels for an inclusive day range. Day 1 is bolded with the month name, and a range with
// from greater than to is empty.
std::vector<std::string> days(int from, int to, const std::string& month_name = "") {
    std::vector<std::string> out;
    for (int day = from; day <= to; ++day) out.push_back(day == 1 ? "<b>" + month_name + " 1</b>" : std::to_string(day));
    return out;
}

// Concatenates the label runs of consecutive months into one grid.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST_F(Lists, CalendarGridsFollowTheWeekStart) {
    // February of a leap year, week from Monday: 29 January to 10 March.
    std::string html = core->calendar_html(2024, 2, {});
    // 1 February 2024 is a Thursday, so the grid has 3 January days, 29 February days and 10 March
    // days: 42 cells.
    Grid grid = grid_of(html);
    EXPECT_EQ(grid.labels, joined({days(29, 31), days(1, 29, "Feb"), days(1, 10, "Mar")}));
    // Days outside the shown month carry " out-date", with its leading space. Days inside it carry
    // nothing.
    EXPECT_EQ(grid.classes[2], " out-date");
    EXPECT_EQ(grid.classes[3], "");
    // Five separators between week rows mean six rows of seven.
    EXPECT_EQ(occurrences(html, "</tr><tr class='week'>"), 5u);
    EXPECT_NE(html.find("<h3 align='center'>2024 Feb</h3></td></tr><tr class='days'><td class='weekday'>Mon</td><td "
                        "class='weekday'>Tue</td>"),
              std::string::npos);
    EXPECT_TRUE(html.starts_with("<html><head><meta name='color-scheme' content='dark light'><meta "
                                 "name='supported-color-schemes' content='dark light'><meta name='viewport' "
                                 "content='width=device-width, initial-scale=1.0'><style>body{height:100%; margin:0; "
                                 "-webkit-user-select:none;}"));
    EXPECT_NE(html.find("</style></head><body oncontextmenu='return false;'><table class='calendar'><thead><tr><td "
                        "colspan='7'>"),
              std::string::npos);
    EXPECT_NE(html.find("</tr></thead><tbody><td class=' out-date'>"), std::string::npos);
    EXPECT_TRUE(html.ends_with("</div></span></td></tr></tbody></table></body></html>"));
    // 1900 is divisible by 100 but not by 400, so February has 28 days and 11 March days fill the
    // 42 cells.
    EXPECT_EQ(grid_of(core->calendar_html(1900, 2, {})).labels,
              joined({days(29, 31), days(1, 28, "Feb"), days(1, 11, "Mar")}));  // 1900: no leap year

    // March 2026 begins on a Sunday; today is 10 March.
    const std::vector<Json> tasks = {
        Json::object{{"recordName", "TASK-1"}, {"due_date", "2026-03-10"}, {"task_progress", 40}, {"number_formatted", "T1"}},
        Json::object{{"recordName", "TASK-2"}, {"due_date", "2026-03-10"}, {"task_progress", 100}, {"number_formatted", "T2"}},
        Json::object{{"recordName", "TASK-3"}, {"due_date", "2026-03-11"}, {"task_repeat", "{}"}, {"task_progress", 100}, {"number_formatted", "T3"}},
        Json::object{{"recordName", "TASK-4"}, {"due_date", "2026-03-11"}, {"number_formatted", "T4"}},
        Json::object{{"recordName", "TASK-5"}, {"due_date", "2026-03-09"}, {"task_repeat", "{}"}, {"number_formatted", "T5"}},
        Json::object{{"recordName", "INVOICE-1"}, {"due_date", "2026-03-12"}, {"number_formatted", "SZLA"}},
        Json::object{{"recordName", "TASK-6"}, {"number_formatted", "no date"}},
    };
    // Among the seven entries, the one with no due date and the invoice entry produce no title
    // anywhere.
    html = core->calendar_html(2026, 3, tasks);
    grid = grid_of(html);
    // 1 March 2026 is a Sunday, the last column of a Monday week, so six February days come first.
    EXPECT_EQ(grid.labels, joined({days(23, 28), days(1, 31, "Mar"), days(1, 5, "Apr")}));
    EXPECT_EQ(grid.labels[6], "<b>Mar 1</b>");
    // Cell 15 is 10 March. It gets "today" plus one " event" per task due that day, here two.
    EXPECT_EQ(grid.classes[15], " today event event");
    EXPECT_EQ(grid.classes[16], " event event");
    // The invoice entry due 12 March adds no event class.
    EXPECT_EQ(grid.classes[17], "");
    EXPECT_NE(html.find("<span class='number'>10</span><div style='text-align:left;font-size:10px;padding-left:6px;"
                        "padding-right:6px;'><div class='title' onclick='window.chrome.webview.postMessage({\"action\":"
                        "\"onListRowSelected\", \"recordName\":\"TASK-1\"})'><span style='color:#ff3b30;'>&#x2B24;"
                        "</span> T1</div><div class='title' onclick='window.chrome.webview.postMessage({\"action\":"
                        "\"onListRowSelected\", \"recordName\":\"TASK-2\"})'><span style='color:#34c759;'>&#x2B24;"
                        "</span> T2</div></div></span></td>"),
              std::string::npos);
    // The dot colours follow the task list's rules: a repeating task due after today is green
    // despite its progress, a one-off task due after today is yellow, and a repeating task already
    // due is red.
    EXPECT_NE(html.find("#34c759;'>&#x2B24;</span> T3</div>"), std::string::npos);
    EXPECT_NE(html.find("#ffcc00;'>&#x2B24;</span> T4</div>"), std::string::npos);
    EXPECT_NE(html.find("#ff3b30;'>&#x2B24;</span> T5</div>"), std::string::npos);
    EXPECT_EQ(html.find("SZLA"), std::string::npos);
    EXPECT_EQ(html.find("no date"), std::string::npos);

    // The same month with the week from Sunday: a whole first row of February.
    core->weekday_names = {{{0, "Sun"}}, {{1, "Mon"}}, {{2, "Tue"}}, {{3, "Wed"}}, {{4, "Thu"}}, {{5, "Fri"}}, {{6, "Sat"}}};
    // Naming day 0 first moves the week start to Sunday. March then begins a row, and a whole row
    // of February precedes it.
    html = core->calendar_html(2026, 3, tasks);
    grid = grid_of(html);
    EXPECT_EQ(grid.labels, joined({days(22, 28), days(1, 31, "Mar"), days(1, 4, "Apr")}));
    EXPECT_EQ(grid.labels[7], "<b>Mar 1</b>");
    // Cell 16 is 10 March, one later than with a Monday start.
    EXPECT_EQ(grid.classes[16], " today event event");
    EXPECT_NE(html.find("<tr class='days'><td class='weekday'>Sun</td><td class='weekday'>Mon</td>"), std::string::npos);
    // 1 February 2021 is a Monday, so with a Sunday start only 31 January precedes it, and 13
    // March days fill the grid.
    EXPECT_EQ(grid_of(core->calendar_html(2021, 2, {})).labels,
              joined({days(31, 31), days(1, 28, "Feb"), days(1, 13, "Mar")}));

    // Across the year's ends; today in a greyed day of the next month.
    set_clock([] { return local_seconds(2027, 1, 2); });
    // Today is 2 January 2027 and the week still starts on Sunday. 1 December 2026 is a Tuesday,
    // so cell 34 is 2 January, greyed and marked today.
    grid = grid_of(core->calendar_html(2026, 12, {}));
    EXPECT_EQ(grid.labels, joined({days(29, 30), days(1, 31, "Dec"), days(1, 9, "Jan")}));
    EXPECT_EQ(grid.classes[34], " out-date today");
    // 1 January 2027 is a Friday, so five December days come first.
    grid = grid_of(core->calendar_html(2027, 1, {}));
    EXPECT_EQ(grid.labels, joined({days(27, 31), days(1, 31, "Jan"), days(1, 6, "Feb")}));

    // Values that would end the host's template literal are escaped; months outside the year are clamped.
    const std::vector<Json> odd = {
        Json::object{{"recordName", "TASK-`${x}\\"}, {"due_date", "2027-01-05"}, {"number_formatted", "a`b${c}\\d"}}};
    // The backtick, the dollar sign before a brace and the backslash become HTML entities, in the
    // record name as well as the title.
    html = core->calendar_html(2027, 1, odd);
    EXPECT_EQ(html.find('`'), std::string::npos);
    EXPECT_EQ(html.find("${"), std::string::npos);
    EXPECT_EQ(html.find('\\'), std::string::npos);
    EXPECT_NE(html.find("a&#96;b&#36;{c}&#92;d"), std::string::npos);
    // Months 13 and 0 still produce a full 42-cell grid.
    EXPECT_EQ(grid_of(core->calendar_html(2027, 13, {})).labels.size(), 42u);
    EXPECT_EQ(grid_of(core->calendar_html(2027, 0, {})).labels.size(), 42u);
}

}  // namespace
