#pragma once
// Sequences of the edits a plan goes through while the Machine tab follows it (commands moved,
// put in, taken out, stretches copied over chunk borders, an older plan back from the undo
// history, the machine's settings changed), written out for a test table or read from a
// fuzzer's bytes, with the check that the analysis following them gives what a fresh analysis
// of the same plan and settings gives.
#include "Engine/MachineAnalysis.h"
#include "Model/StitchList.h"

#include <QList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace FollowedEdits {

// One edit. Places are taken modulo the plan's size (and counts clamped), so every edit of a
// fuzzer's making applies to any plan.
struct Edit {
    enum class Kind : std::uint8_t {
        move,      // the command at `at` moved by (x, y); a position not finite or far out as given
        place,     // the command at `at` put at (x, y) as `command`
        insert,    // `count` commands of kind `command` put in at `at`, from (x, y) on
        remove,    // `count` commands taken out at `at`
        copy,      // `count` commands from `from` copied over as many at `at`, or in before it
        back,      // the plan `count` plans back in the history comes back
        limits,    // the density limits become x and y (a negative value: absent)
        hoop,      // the hoop becomes x by y mm (the walk's findings change)
        threshold, // the long stitch threshold becomes x, the short one y
        speed,     // the speed becomes x (only weighs what the walk found)
    };
    Kind kind = Kind::move;
    qsizetype at = 0;
    qsizetype count = 1;
    qsizetype from = 0;
    double x = 0.0;
    double y = 0.0;
    StitchCommand command = StitchCommand::stitch;
    bool over = false; // copy: over the commands at `at` rather than in before them
};

inline Edit move(qsizetype at, double dx, double dy) { return Edit{Edit::Kind::move, at, 1, 0, dx, dy}; }
inline Edit place(qsizetype at, double x, double y, StitchCommand c = StitchCommand::stitch)
{
    return Edit{Edit::Kind::place, at, 1, 0, x, y, c};
}
inline Edit insert(qsizetype at, qsizetype count, double x, double y, StitchCommand c = StitchCommand::stitch)
{
    return Edit{Edit::Kind::insert, at, count, 0, x, y, c};
}
inline Edit remove(qsizetype at, qsizetype count) { return Edit{Edit::Kind::remove, at, count}; }
inline Edit copy(qsizetype from, qsizetype count, qsizetype at, bool over)
{
    Edit e{Edit::Kind::copy, at, count, from};
    e.over = over;
    return e;
}
inline Edit back(qsizetype plans) { return Edit{Edit::Kind::back, 0, plans}; }
inline Edit limits(double needles, double thread) { return Edit{Edit::Kind::limits, 0, 0, 0, needles, thread}; }
inline Edit hoop(double width, double height) { return Edit{Edit::Kind::hoop, 0, 0, 0, width, height}; }
inline Edit threshold(double longMM, double shortMM) { return Edit{Edit::Kind::threshold, 0, 0, 0, longMM, shortMM}; }
inline Edit speed(double spm) { return Edit{Edit::Kind::speed, 0, 0, 0, spm}; }

// A plan of `count` commands as generation makes them, denser in places: rows of short
// stitches turning back on themselves, a jump and a trim between objects, a colour change
// now and then, and satin-like zigzags that pile thread into a few cells.
inline QList<StitchPoint> plan(qsizetype count)
{
    QList<StitchPoint> out;
    out.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const double row = double(i / 120);
        const double along = double(i % 120) * 0.35;
        if (i % 997 == 996)
            out << StitchPoint{0, 0, StitchCommand::color, 0};
        else if (i % 331 == 330)
            out << StitchPoint{0, 0, StitchCommand::trim, 0};
        else if (i % 331 == 0)
            out << StitchPoint{along - 20, row * 0.4 - 15, StitchCommand::jump, 0};
        else if ((i / 120) % 7 == 3) // a satin column: thread piled into a strip of cells
            out << StitchPoint{5 + (i % 2 == 0 ? 0.1 : 3.2), row * 0.4 - 15 + double(i % 120) * 0.02, StitchCommand::stitch, 0};
        else
            out << StitchPoint{((i / 120) % 2 == 0 ? along : 42 - along) - 20, row * 0.4 - 15 + (i % 2) * 0.15,
                               StitchCommand::stitch, 0};
    }
    return out;
}

// A plan, the settings and the follower, with the plans gone through for the edits that go back.
class Session {
public:
    explicit Session(const QList<StitchPoint>& start, MachineSettings settings = MachineSettings())
        : m_plan(start), m_settings(settings)
    {
        m_history.append(m_plan);
    }

    const StitchList& plan() const { return m_plan; }
    const MachineSettings& settings() const { return m_settings; }
    MachineAnalysis::Follower& follower() { return m_follower; }

    void apply(const Edit& e)
    {
        const qsizetype n = m_plan.size();
        const auto placeIn = [](qsizetype i, qsizetype size) { return size <= 0 ? 0 : ((i % size) + size) % size; };
        switch (e.kind) {
        case Edit::Kind::move:
            if (n > 0) {
                const qsizetype i = placeIn(e.at, n);
                StitchPoint p = m_plan.at(i);
                p.x = std::isfinite(e.x) && std::fabs(e.x) < 1e6 ? p.x + e.x : e.x;
                p.y = std::isfinite(e.y) && std::fabs(e.y) < 1e6 ? p.y + e.y : e.y;
                m_plan.replace(i, p);
            }
            break;
        case Edit::Kind::place:
            if (n > 0)
                m_plan.replace(placeIn(e.at, n), StitchPoint{e.x, e.y, e.command, 0});
            break;
        case Edit::Kind::insert: {
            std::vector<StitchPoint> added;
            for (qsizetype k = 0; k < std::clamp<qsizetype>(e.count, 1, 64); ++k)
                added.push_back(StitchPoint{e.x + double(k) * 0.3, e.y - double(k % 2) * 0.2, e.command, 0});
            m_plan.splice(placeIn(e.at, n + 1), 0, added);
            break;
        }
        case Edit::Kind::remove:
            if (n > 0) {
                const qsizetype at = placeIn(e.at, n);
                m_plan.remove(at, std::clamp<qsizetype>(e.count, 1, n - at));
            }
            break;
        case Edit::Kind::copy:
            if (n > 0) {
                const qsizetype from = placeIn(e.from, n);
                const qsizetype at = placeIn(e.at, n + 1);
                const QList<StitchPoint> stretch = m_plan.mid(from, std::clamp<qsizetype>(e.count, 1, n - from)).toList();
                const qsizetype over = e.over ? std::min(stretch.size(), n - at) : 0;
                m_plan.splice(at, over, std::span<const StitchPoint>(stretch.constData(), std::size_t(stretch.size())));
            }
            break;
        case Edit::Kind::back:
            m_plan = m_history[placeIn(m_history.size() - 1 - e.count, m_history.size())];
            break;
        case Edit::Kind::limits:
            m_settings.densityNeedleLimit = e.x < 0 ? std::nullopt : std::optional<double>(e.x);
            m_settings.densityThreadLimit = e.y < 0 ? std::nullopt : std::optional<double>(e.y);
            break;
        case Edit::Kind::hoop:
            m_settings.hoopWidth = e.x;
            m_settings.hoopHeight = e.y;
            break;
        case Edit::Kind::threshold:
            m_settings.longStitchThreshold = e.x;
            m_settings.shortStitchThreshold = e.y;
            break;
        case Edit::Kind::speed: m_settings.speedSPM = e.x; break;
        }
        if (e.kind != Edit::Kind::back)
            m_history.append(m_plan);
    }

    // The follower's result for the plan as it is, and a fresh analysis's.
    MachineAnalysis::Result followed() { return m_follower.follow(m_plan, m_settings); }
    MachineAnalysis::Result fresh() const { return MachineAnalysis::analyze(m_plan, m_settings); }

private:
    StitchList m_plan;
    MachineSettings m_settings;
    MachineAnalysis::Follower m_follower;
    QList<StitchList> m_history;
};

// Reads edits from a fuzzer's bytes: one byte picks the kind, the next ones its places,
// counts and values. Nothing once the bytes run out.
class EditReader {
public:
    EditReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_at >= m_size; }

    std::optional<Edit> next(qsizetype planSize)
    {
        if (atEnd())
            return std::nullopt;
        const std::uint8_t pick = byte();
        Edit e;
        e.at = qsizetype(word() % std::uint32_t(planSize + 1));
        switch (pick % 16) {
        case 0:
        case 1:
        case 2:
            e = move(e.at, offset(), offset());
            break;
        case 3: e = move(e.at, special(), offset()); break;
        case 4: e = place(e.at, offset() * 8, offset() * 8, kind()); break;
        case 5:
        case 6: e = insert(e.at, 1 + byte() % 6, offset() * 8, offset() * 8, kind()); break;
        case 7: e = remove(e.at, 1 + byte() % 8); break;
        case 8: e = remove(e.at, qsizetype(word() % 3001)); break;
        case 9:
        case 10: e = copy(qsizetype(word()), 1 + qsizetype(word() % 6000), e.at, byte() % 2 == 0); break;
        case 11: e = back(byte() % 8); break;
        case 12: e = limits(limit(), limit()); break;
        case 13: e = hoop(20 + double(byte()) * 2, 20 + double(byte()) * 1.5); break;
        case 14: e = threshold(0.5 + double(byte()) / 16, double(byte()) / 64); break;
        default: e = speed(double(word() % 2000) - 100); break;
        }
        return e;
    }

private:
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint32_t word() { return std::uint32_t(byte()) | std::uint32_t(byte()) << 8; }
    // A small offset, in 1/16 mm steps, either way.
    double offset() { return (double(byte()) - 128) / 16; }
    StitchCommand kind()
    {
        static constexpr StitchCommand kinds[] = {StitchCommand::stitch, StitchCommand::stitch, StitchCommand::stitch,
                                                  StitchCommand::jump, StitchCommand::trim, StitchCommand::color,
                                                  StitchCommand::end, StitchCommand::stitch};
        return kinds[byte() % 8];
    }
    // Positions a plan should not hold, and ones at the density grid's edge.
    double special()
    {
        static constexpr double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                            -std::numeric_limits<double>::infinity(), 1e300, -1e308, 9999.999, 10000.0,
                                            -12000.0, 1e7, 0.0};
        return values[byte() % 10];
    }
    double limit()
    {
        static constexpr double values[] = {-1, 0, 0.5, 1, 2, 4, 8, 16, 1e9, std::numeric_limits<double>::quiet_NaN()};
        return values[byte() % 10];
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace FollowedEdits
