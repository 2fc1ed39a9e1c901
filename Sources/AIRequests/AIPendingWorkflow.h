#pragma once
#include <QString>
#include <QUuid>

#include "AIModel/AIWorkflowEditing.h"
#include "AIRequests/VantorAIQualityReport.h"
#include "AIRequests/VantorAIResponses.h"
#include "Document/ProjectFile.h"

// A prepared AI edit awaiting the user's decision: applied as a new version, or discarded.
struct AIPendingWorkflow {
    VantorAIWorkflowResponse response;
    ProjectFile file;           // the snapshot the plan was prepared from
    QUuid sourceID;             // the document the request was made for
    QString fingerprint;        // of `file`
    VantorAIWorkflowResult built;
    VantorAIQualityReport quality;
    bool locked = false;        // prepared by editing locked objects (applied to a copy including them)
    QString request;
    QUuid taskID;
};
