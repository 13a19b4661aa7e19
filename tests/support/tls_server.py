# The TLS side the Python test peers share: a server context over the test certificate, or one
# that speaks only the protocol versions nobody should accept any more.
import ssl


def server_context(cert, key, old_tls_only=False):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    if old_tls_only:
        # A server nobody has updated in years: TLS 1.0 and 1.1 and nothing newer.
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = ssl.TLSVersion.TLSv1_1
    return context
