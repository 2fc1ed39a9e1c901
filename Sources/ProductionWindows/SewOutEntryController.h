#pragma once
#include <QString>
#include <functional>

#include "App/AlertPresenter.h"
#include "Document/ProductionJob.h"
#include "Platform/Core/Timestamp.h"

// The form state of the "Record a sew-out" sheet and the record it builds. It reads the
// job it was given and never changes it; the record goes to the presenter's action.
class SewOutEntryController {
public:
    using AddAction = std::function<void(const SewOutRecord&)>;

    SewOutEntryController(ProductionJob job, AddAction onAdd);

    // The form is shown: the production setup of the job fills the four setup fields.
    void appear();

    QString revision;
    SewOutRecord::Result result = SewOutRecord::Result::revise;
    QString operatorName;
    QString machine;
    QString material;
    QString stabilizer;
    double width = 0.0;
    double height = 0.0;
    QString notes;

    // A revision and observations with something besides white space.
    bool canAdd() const;
    // The user entered something the form did not start with: closing it drops that.
    bool hasEntries() const;
    // The question asked before what was entered is dropped: add it (when the form can), keep
    // editing, or discard it.
    Alert unaddedEntriesAlert() const;
    // What the form still needs before it can add, said beside the disabled button; empty
    // once it can.
    QString missingText() const;
    // The record of the form as it stands, dated `now`.
    SewOutRecord record(const Timestamp& now) const;
    // Builds the record at the current time and hands it on once; false when the form
    // cannot add yet.
    bool add();

    const ProductionJob& job() const { return m_job; }

private:
    ProductionJob m_job;
    AddAction m_onAdd;
};
