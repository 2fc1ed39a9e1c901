#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>

#include "Model/EmbroideryShape.h"
#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"
#include "Platform/Core/UserFacingError.h"

struct VantorAIPlan;

// Placed extent of one object in the request context, millimetres.
struct VantorAIObjectBounds {
    double minX = 0.0;
    double minY = 0.0;
    double width = 0.0;
    double height = 0.0;

    void writeJson(JsonWriter& w) const;
    static VantorAIObjectBounds fromJson(const JsonValue& v);
};

// The stitch engineering of one object in the request context.
struct VantorAIStitchContext {
    double maxStitchLengthMM = 3.0;
    double pullCompensationMM = 0.0;
    QString underlayStyle;
    bool underlayEnabled = true;
    QString fillPattern;
    std::int64_t runningPasses = 1;
    bool hasSatinRails = false;
    std::optional<QString> satinMode;
    std::optional<QString> fabricProfile;

    void writeJson(JsonWriter& w) const;
    static VantorAIStitchContext fromJson(const JsonValue& v);
};

// One design object as the AI edit request describes it. The first six fields are always
// written; the optional ones only when present.
struct VantorAIObjectContext {
    QString id;
    QString name;
    QString role;
    bool locked = false;
    bool selected = false;
    QString colorHex;
    std::optional<VantorAIObjectBounds> bounds;
    std::optional<std::int64_t> layerIndex;
    std::optional<QString> stitchType;
    std::optional<double> spacingMM;
    std::optional<double> angleDegrees;
    std::optional<std::int64_t> holeCount;
    std::optional<double> areaMM2;
    std::optional<VantorAIStitchContext> stitchSettings;

    void writeJson(JsonWriter& w) const;
    static VantorAIObjectContext fromJson(const JsonValue& v);
};

// Thrown when the objects an AI edit resolves to include locked ones the caller did not
// allow; the caller may ask the user and prepare the edit again on a copy.
class VantorAITargetError : public UserFacingError {
public:
    enum class Case { locked };
    static VantorAITargetError locked() { return VantorAITargetError(Case::locked); }
    Case errorCase() const noexcept { return m_case; }
    friend bool operator==(const VantorAITargetError& a, const VantorAITargetError& b) { return a.m_case == b.m_case; }

private:
    explicit VantorAITargetError(Case c)
        : UserFacingError(QStringLiteral("The requested region is locked. Confirm editing its copy below; your "
                                         "original stays unchanged.")),
          m_case(c)
    {
    }
    Case m_case;
};

// Which design objects an AI edit may touch, and how the request describes them.
namespace VantorAITargeting {

// "border", "background" or "artwork", read from the object's name.
QString role(const EmbroideryShape& shape);

// One entry per visible shape, in layer order; only the six basic fields are filled.
QList<VantorAIObjectContext> inventory(const QList<EmbroideryShape>& shapes, const QSet<QUuid>& selected);

// The identifiers of the shapes the plan may change. Throws VantorError with the refusal's
// sentence, or VantorAITargetError::locked() when a locked object is among them and
// `allowLocked` is false. An empty `selected` means the request is not confined.
QSet<QUuid> resolve(const VantorAIPlan& plan, const QList<EmbroideryShape>& shapes, const QSet<QUuid>& selected,
                    bool allowLocked);

// "Applied zebra pattern on 3 artwork objects." and its variants.
QString appliedSummary(const VantorAIPlan& plan, qsizetype count);

} // namespace VantorAITargeting
