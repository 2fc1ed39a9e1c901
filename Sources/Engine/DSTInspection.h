#pragma once
#include <QByteArray>
#include <QList>

#include "Model/Models.h"

// Reads an encoded DST back, independently of the DST reader, before it goes to production:
// only files of exactly the shape the writer produces pass, and the header must agree with
// the records. The returned commands are what the machine will sew.
namespace DSTExportInspector {

// The decoded commands in millimetres, plan orientation. Every refusal throws
// ExportPipeline::Failure::blocked with an "Invalid DST payload: ..." sentence.
QList<StitchPoint> inspect(const QByteArray& data);

} // namespace DSTExportInspector
