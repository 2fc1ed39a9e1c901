#pragma once
#include <QList>
#include <deque>

#include "App/AlertPresenter.h"

// Answers every alert with the next scripted button index (-1, as if dismissed, once the
// script is used up) and keeps every alert shown.
class ScriptedAlerts : public AlertPresenter {
public:
    int run(const Alert& alert) override
    {
        shown.append(alert);
        if (answers.empty())
            return -1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<int> answers;
    QList<Alert> shown;
};
