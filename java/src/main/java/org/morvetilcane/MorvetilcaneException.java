package org.morvetilcane;

/** A call of the library failed: its negative status and its message (UTF-8 text such as "验签失败!"). */
public final class MorvetilcaneException extends RuntimeException {
    private static final long serialVersionUID = 1L;
    private final int status;
    private final String libraryMessage;

    MorvetilcaneException(String operation, int status, String message) {
        super(operation + ": status " + status + (message.isEmpty() ? "" : ": " + message));
        this.status = status;
        this.libraryMessage = message;
    }

    /** The library's negative status. */
    public int status() {
        return status;
    }

    /** The library's message for the status, or "" where the call has none. */
    public String libraryMessage() {
        return libraryMessage;
    }
}
