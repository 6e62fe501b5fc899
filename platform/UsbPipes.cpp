// The USB device on libusb.
#include "platform/UsbPipes.h"

#include "platform/Clock.h"
#include "platform/Settings.h"

#include <libusb.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>

namespace platform {
namespace {

// Function-local statics are built on first use, so the hook can be set before any other static is
// ready; HookMutex guards every access to Hook.
std::mutex& HookMutex() {
    static std::mutex mutex;
    return mutex;
}
UsbDeviceHook& Hook() {
    static UsbDeviceHook hook;
    return hook;
}

// Exactly `digits` hex digits; nothing otherwise.
std::optional<unsigned> ParseHex(const std::string& text, std::size_t digits) {
    if (text.size() != digits)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        // Example: "1A2b" with 4 digits gives 1·4096 + 10·256 + 2·16 + 11 = 6699; "1A2" or "1A2g"
        // gives nothing.
        value =
            value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return value;
}

// A device that is gone and one not found are told apart by libusb, but both count as NotFound
// here; any error not listed counts as Failed.
UsbOpenResult ResultOf(int libusbError) {
    switch (libusbError) {
    case LIBUSB_SUCCESS:
        return UsbOpenResult::Opened;
    case LIBUSB_ERROR_ACCESS:
        return UsbOpenResult::AccessDenied;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
        return UsbOpenResult::NotFound;
    default:
        return UsbOpenResult::Failed;
    }
}

// One libusb context for the device object and every handle opened from it.
struct Context {
    // ctx stays null when libusb_init fails, and OpenLocked then reports NotFound instead of
    // calling libusb.
    libusb_context* ctx = nullptr;
    Context() {
        if (libusb_init(&ctx) != LIBUSB_SUCCESS)
            ctx = nullptr;
    }
    ~Context() {
        if (ctx)
            libusb_exit(ctx);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

// The open device with interface 0 claimed; closed when the last pipe goes.
struct Handle {
    // Each Handle holds the Context, so libusb_exit runs only after the last handle has been
    // closed, even when the LibusbDevice is destroyed first.
    std::shared_ptr<Context> context;
    libusb_device_handle* handle = nullptr;
    bool claimed = false;
    // The interface is released before the handle is closed; claimed is false when the claim
    // failed, and then only the close runs.
    ~Handle() {
        if (claimed)
            libusb_release_interface(handle, 0);
        if (handle)
            libusb_close(handle);
    }
};

class LibusbPipe : public UsbPipe {
public:
    LibusbPipe(std::shared_ptr<Handle> handle, unsigned char endpoint)
        : handle_(std::move(handle)), endpoint_(endpoint) {}

    bool Write(const std::uint8_t* bytes, std::size_t count) override {
        std::size_t done = 0;
        // One deadline covers the whole write, not each transfer, so a run of partial transfers
        // still ends within kUsbWriteTimeoutMs.
        const std::int64_t end = NowMs() + kUsbWriteTimeoutMs;
        while (done < count) {
            if (closed_.load())
                return false;
            const std::int64_t left = end - NowMs();
            if (left <= 0)
                return false;
            int transferred = 0;
            // libusb_bulk_transfer takes a non-const buffer for both directions, hence the
            // const_cast.
            const int rc =
                libusb_bulk_transfer(handle_->handle, endpoint_, const_cast<std::uint8_t*>(bytes + done),
                                     static_cast<int>(count - done), &transferred,
                                     static_cast<unsigned>(ScaledInterval(static_cast<int>(left))));
            // transferred can be above zero even on a time-out or an error, so it is counted
            // before rc is checked.
            done += static_cast<std::size_t>(transferred > 0 ? transferred : 0);
            if (rc != LIBUSB_SUCCESS && rc != LIBUSB_ERROR_TIMEOUT)
                return false;
            // A time-out that still moved every byte counts as success; one that left bytes behind
            // fails the whole write.
            if (rc == LIBUSB_ERROR_TIMEOUT && done < count)
                return false;
        }
        // A Close during the write reports failure even when every byte went out.
        return !closed_.load();
    }

    int Read(std::uint8_t* buffer, std::size_t maxCount) override {
        if (closed_.load())
            return -1;
        const int want = static_cast<int>(maxCount < kUsbReadMax ? maxCount : kUsbReadMax);
        int transferred = 0;
        const int rc = libusb_bulk_transfer(handle_->handle, endpoint_, buffer, want, &transferred,
                                            static_cast<unsigned>(ScaledInterval(kUsbReadSliceMs)));
        // A time-out is no failure: it returns what came, often 0; a Close during the transfer
        // still gives -1.
        if (rc == LIBUSB_SUCCESS || rc == LIBUSB_ERROR_TIMEOUT)
            return closed_.load() ? -1 : transferred;
        return -1;
    }

    // Only the flag is set; a transfer under way is not cancelled and ends at its own time-out.
    void Close() override { closed_.store(true); }

private:
    std::shared_ptr<Handle> handle_;
    unsigned char endpoint_;
    std::atomic<bool> closed_{false};
};

class LibusbDevice : public UsbDevice {
public:
    // The settings are read once here, so later changes are not seen by this object; a missing or
    // malformed id leaves vendor_ or product_ empty, and OpenLocked then finds nothing.
    LibusbDevice() : context_(std::make_shared<Context>()) {
        IniSettings settings;
        vendorText_ = settings.ReadString(kUsbDeviceSection, "VendorId", "");
        productText_ = settings.ReadString(kUsbDeviceSection, "ProductId", "");
        vendor_ = ParseHex(vendorText_, 4);
        product_ = ParseHex(productText_, 4);
        writeEndpoint_ = ParseHex(settings.ReadString(kUsbDeviceSection, kUsbWritePipe, ""), 2);
        readEndpoint_ = ParseHex(settings.ReadString(kUsbDeviceSection, kUsbReadPipe, ""), 2);
    }

    std::string Identity() const override { return vendorText_ + ":" + productText_; }

    UsbOpenResult Probe() override {
        std::lock_guard lock(mutex_);
        // While a pipe still holds the open Handle, the device is reported as opened without
        // opening it a second time.
        if (auto open = open_.lock())
            return UsbOpenResult::Opened;
        libusb_device_handle* handle = nullptr;
        const UsbOpenResult result = OpenLocked(handle);
        // A probe opens and closes the device without claiming interface 0.
        if (handle)
            libusb_close(handle);
        return result;
    }

    std::shared_ptr<UsbPipe> OpenPipe(const std::string& name, UsbOpenResult& result) override {
        std::lock_guard lock(mutex_);
        const bool out = name == kUsbWritePipe;
        if (!out && name != kUsbReadPipe) {
            result = UsbOpenResult::NotFound;
            return nullptr;
        }
        // open_ is weak, so the pipes own the Handle: both pipes share one handle and one claim,
        // and once the last pipe is released the Handle closes the device and the next OpenPipe
        // opens it again.
        std::shared_ptr<Handle> handle = open_.lock();
        if (!handle) {
            libusb_device_handle* raw = nullptr;
            result = OpenLocked(raw);
            if (result != UsbOpenResult::Opened)
                return nullptr;
            handle = std::make_shared<Handle>();
            handle->context = context_;
            handle->handle = raw;
            // Auto-detach keeps a kernel driver bound to interface 0 from blocking the claim.
            libusb_set_auto_detach_kernel_driver(raw, 1);
            const int rc = libusb_claim_interface(raw, 0);
            if (rc != LIBUSB_SUCCESS) {
                // On this return the new Handle is dropped and its destructor closes raw; claimed
                // is still false, so no release is attempted.
                result = rc == LIBUSB_ERROR_ACCESS || rc == LIBUSB_ERROR_BUSY ? UsbOpenResult::AccessDenied
                                                                              : UsbOpenResult::Failed;
                return nullptr;
            }
            handle->claimed = true;
            open_ = handle;
        }
        // The endpoint is looked up for each pipe; on failure the Handle lives on only if another
        // pipe holds it.
        const std::optional<unsigned> endpoint = FindEndpoint(handle->handle, out);
        if (!endpoint) {
            result = UsbOpenResult::Failed;
            return nullptr;
        }
        result = UsbOpenResult::Opened;
        return std::make_shared<LibusbPipe>(handle, static_cast<unsigned char>(*endpoint));
    }

private:
    // Opens the first device with the ids of the settings.
    UsbOpenResult OpenLocked(libusb_device_handle*& handle) {
        handle = nullptr;
        if (!context_->ctx || !vendor_ || !product_)
            return UsbOpenResult::NotFound;
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context_->ctx, &list);
        if (count < 0)
            return UsbOpenResult::NotFound;
        UsbOpenResult result = UsbOpenResult::NotFound;
        // Every device with matching ids is tried in list order, and the first that opens wins;
        // when none opens, the result is that of the last one tried (for example AccessDenied),
        // not NotFound.
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS)
                continue;
            if (descriptor.idVendor != *vendor_ || descriptor.idProduct != *product_)
                continue;
            result = ResultOf(libusb_open(list[i], &handle));
            if (result == UsbOpenResult::Opened)
                break;
            handle = nullptr;
        }
        // Unreferencing the listed devices is allowed here because an open handle holds its own
        // reference to its device.
        libusb_free_device_list(list, 1);
        return result;
    }

    // The endpoint of the settings, else the first bulk endpoint of interface 0 in that direction.
    std::optional<unsigned> FindEndpoint(libusb_device_handle* handle, bool out) const {
        const std::optional<unsigned>& configured = out ? writeEndpoint_ : readEndpoint_;
        // An address from the settings is used as it stands, without checking it against the
        // descriptor.
        if (configured)
            return configured;
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_active_config_descriptor(libusb_get_device(handle), &config) != LIBUSB_SUCCESS)
            return std::nullopt;
        std::optional<unsigned> found;
        if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
            const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
            for (int i = 0; i < alt.bNumEndpoints && !found; ++i) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[i];
                // The top bit of the address gives the direction: 0x82 is IN and serves PIPE02,
                // 0x02 is OUT and serves PIPE00, so isIn != out keeps only endpoints in the pipe's
                // own direction.
                const bool isIn = (ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
                const bool bulk = (ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK;
                if (bulk && isIn != out)
                    found = ep.bEndpointAddress;
            }
        }
        libusb_free_config_descriptor(config);
        return found;
    }

    std::shared_ptr<Context> context_;
    std::mutex mutex_;
    std::weak_ptr<Handle> open_;
    std::string vendorText_, productText_;
    std::optional<unsigned> vendor_, product_, writeEndpoint_, readEndpoint_;
};

} // namespace

// The hook runs with HookMutex held, so a hook must not call SetUsbDeviceHook, or it blocks on
// that same mutex.
std::unique_ptr<UsbDevice> MakeUsbDevice() {
    {
        std::lock_guard lock(HookMutex());
        if (Hook())
            return Hook()();
    }
    return std::make_unique<LibusbDevice>();
}

void SetUsbDeviceHook(UsbDeviceHook hook) {
    std::lock_guard lock(HookMutex());
    // An empty hook brings back the libusb device.
    Hook() = std::move(hook);
}

} // namespace platform
