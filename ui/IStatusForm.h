#pragma once
// The status window as long operations see it; owned by reference count.
#include <QString>
#include <memory>

class IStatusForm {
public:
    virtual ~IStatusForm() = default;
    virtual QString GetCaption() const = 0;
    virtual void SetCaption(const QString &caption) = 0;
    virtual QString GetInfo() const = 0;
    virtual void SetInfo(const QString &info) = 0;
    virtual bool GetProgressMode() const = 0;
    virtual void SetProgressMode(bool determinate) = 0;
    virtual int GetMax() const = 0;
    virtual void SetMax(int max) = 0;
    virtual int GetPosition() const = 0;
    virtual void SetPosition(int position) = 0;
    // 1 hide, 2 cancel, 8 closed by Close().
    virtual int ShowModal() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Close() = 0;
    virtual void setModal() = 0;
    virtual void unsetModal() = 0;
};

using IStatusFormPtr = std::shared_ptr<IStatusForm>;
