#pragma once

// A process-wide object of the handler that lives from its first use until
// the program's static objects are destroyed, and is made afresh when used
// after that: the leak report at process end runs the handler once more,
// after every static object is gone, and must find neither a destroyed
// object nor anything of an earlier report (which it would count as leaked).
//
// The pointer is trivially destructible and stays valid for ever; only the
// object behind it is let go, by a release object destroyed with the other
// static objects.
namespace crashreport {

template <typename T>
class TStaticObject {
public:
    static T& Get() {
        // Names the release object, so that it exists.
        static_cast<void>(&release_);
        if (!object_) object_ = new T;
        return *object_;
    }

private:
    struct TRelease {
        ~TRelease() {
            delete object_;
            object_ = nullptr;
        }
    };
    static inline constinit T* object_ = nullptr;
    static inline TRelease release_;
};

}  // namespace crashreport
