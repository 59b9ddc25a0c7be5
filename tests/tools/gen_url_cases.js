// Writes tests/unit/url_cases.json: request URLs and what Node.js's WHATWG `URL` class makes of
// them, the referee for src/net/url.cpp. Run from the repository root:
//     node tests/tools/gen_url_cases.js > tests/unit/url_cases.json
// Each case: {"input", "ok", "href"} where href is the serialised URL without its fragment.
// Cases marked "supported": false lie outside what the client parses (other schemes, non-ASCII
// host names); the client must refuse them. "mutated" cases are seeded random edits.
'use strict';

const node = 'http://127.0.0.1:5772';
const coin = 'AA434AEECAC8959FE81E93EFAD3B867FB8940DA86C038E6020B78531150D099C';

const supported = [
  // The four requests as the client builds them.
  `${node}/client/coins?wallet=${coin}`,
  `${node}/coin/info?coin=${coin}`,
  `${node}/client/send`,
  `${node}/node/list`,
  // Wallet texts typed by users go into the query unchanged.
  `${node}/client/coins?wallet=A B`,
  `${node}/client/coins?wallet=A&b=c`,
  `${node}/client/coins?wallet=A#frag`,
  `${node}/client/coins?wallet=A#`,
  `${node}/client/coins?wallet=#`,
  `${node}/client/coins?wallet=`,
  `${node}/client/coins?wallet=50%`,
  `${node}/client/coins?wallet=%41%zz%`,
  `${node}/client/coins?wallet=a'b"c<d>e`,
  `${node}/client/coins?wallet=\`{}|\\^[]`,
  `${node}/client/coins?wallet=é€😀`,
  `${node}/client/coins?wallet=?a?b`,
  `${node}/client/coins?wallet=a\tb\nc\rd`,
  `${node}/client/coins?wallet=a\u0001b\u007fc`,
  `${node}/client/coins?wallet=  trailing  `,
  `${node}/client/coins?wallet=a+b=c;d`,
  // Node URLs as users store them.
  `${node}//client/coins?wallet=x`,
  `${node}///node/list`,
  'http://127.0.0.2:5773/node/list',
  'HTTP://EXAMPLE.COM:5772/Client/Coins?Wallet=X',
  'HtTpS://Example.Org/node/list',
  'http://example.com:80/node/list',
  'https://example.com:443/node/list',
  'https://example.com:80/node/list',
  'http://example.com:0080/x',
  'http://example.com:/x',
  'http://example.com:0/x',
  'http://example.com:65535/x',
  'http://example.com:65536/x',
  'http://example.com:8o/x',
  'http://example.com: 80/x',
  'http://example.com:-1/x',
  'http://example.com:99999999999999999999/x',
  'http://example.com',
  'http://example.com?x',
  'http://example.com#x',
  'http://example.com/',
  'http://example.com./',
  'http://localhost:5772/node/list',
  'ws://example.com:80/a',
  'wss://example.com:443/a',
  'ftp://example.com:21/a',
  // Slashes and backslashes after the scheme.
  'http:example.com/a',
  'http:/example.com/a',
  'http:\\\\example.com\\a\\b',
  'http:////example.com/a',
  'http://example.com\\a/b\\c',
  // Paths: dot segments, percent signs and characters to encode.
  'http://example.com/a/./b/../c',
  'http://example.com/a/b/..',
  'http://example.com/a/b/.',
  'http://example.com/../../a',
  'http://example.com/a/%2e%2E/b',
  'http://example.com/a/.%2e/b',
  'http://example.com/a/%2e/b',
  'http://example.com/a/..%2f/b',
  'http://example.com/a/.../b',
  'http://example.com/a b/c"d/<e>/`f`/{g}',
  'http://example.com/100%/%zz/%41',
  'http://example.com/é/€',
  'http://example.com/a|b^c[d]e\'f;g=h@i:j',
  'http://example.com/%2F',
  'http://example.com//',
  'http://example.com/a//b/',
  // Credentials.
  'http://user:pass@example.com/a',
  'http://user@example.com/a',
  'http://:pass@example.com/a',
  'http://@example.com/a',
  'http://us er:pa@ss@example.com/a',
  'http://a:b:c@example.com/a',
  'http://user:pass@/a',
  'http://user@:80/a',
  'http://a/b@c/d',
  // Hosts.
  'http://EXAMPLE.com/a',
  'http://ex%41mple.com/a',
  'http://ex%2Fample.com/a',
  'http://exa mple.com/a',
  'http://exa<mple.com/a',
  'http://exa^mple.com/a',
  'http://exa|mple.com/a',
  'http://exa%mple.com/a',
  'http://exa%25mple.com/a',
  'http://exa%00mple.com/a',
  'http://ex_am-ple.com/a',
  'http://exa!$&\'()*+,;=mple.com/a',
  'http://exa{m}ple.com/a',
  'http://exa`mple.com/a',
  'http://exa"mple.com/a',
  'http:///a',
  'http://:80/a',
  'http://./a',
  'http://../a',
  // IPv4 forms.
  'http://127.0.0.1/a',
  'http://127.1/a',
  'http://127.0.1/a',
  'http://2130706433/a',
  'http://0x7f.0.0.1/a',
  'http://0X7F.1/a',
  'http://0177.0.0.1/a',
  'http://0x/a',
  'http://0x.0x.0x.0x/a',
  'http://00/a',
  'http://08/a',
  'http://09.1/a',
  'http://1.2.3.4.5/a',
  'http://1.2.3.4./a',
  'http://1.2.3.256/a',
  'http://1.2.65536/a',
  'http://1.2.65535/a',
  'http://256.1.1.1/a',
  'http://4294967295/a',
  'http://4294967296/a',
  'http://99999999999999999999999/a',
  'http://0xffffffff/a',
  'http://0x100000000/a',
  'http://1.2.3.4x/a',
  'http://x.1/a',
  'http://1.x/a',
  'http://1..2/a',
  'http://.1/a',
  'http://1.2.3.0x/a',
  'http://foo.0x1g/a',
  'http://foo.09/a',
  'http://foo.12/a',
  // IPv6 forms.
  'http://[::1]:5772/node/list',
  'http://[::1]/a',
  'http://[::]/a',
  'http://[1:2:3:4:5:6:7:8]/a',
  'http://[1:0:0:0:0:0:0:8]/a',
  'http://[1:0:0:2:0:0:0:8]/a',
  'http://[1:0:0:2:0:0:3:4]/a',
  'http://[0:0:1:0:0:0:0:0]/a',
  'http://[1::]/a',
  'http://[1:2:3:4:5:6:7::]/a',
  'http://[::1:2:3:4:5:6:7]/a',
  'http://[ABCD:EF01::0DB8]/a',
  'http://[0001:0002::]/a',
  'http://[::ffff:127.0.0.1]/a',
  'http://[::127.0.0.1]/a',
  'http://[1:2:3:4:5:6:1.2.3.4]/a',
  'http://[1:2:3:4:5:6:7:1.2.3.4]/a',
  'http://[::1.2.3]/a',
  'http://[::1.2.3.4.5]/a',
  'http://[::1.2.3.256]/a',
  'http://[::01.2.3.4]/a',
  'http://[::0.2.3.4]/a',
  'http://[::1.2.3.4x]/a',
  'http://[:1]/a',
  'http://[1:]/a',
  'http://[1::2::3]/a',
  'http://[1:2:3:4:5:6:7:8:9]/a',
  'http://[1:2:3:4:5:6:7]/a',
  'http://[12345::]/a',
  'http://[g::]/a',
  'http://[::1]x/a',
  'http://[::1/a',
  'http://[]/a',
  'http://[fe80::1%25eth0]/a',
  'http://[::1]:80/a',
  'http://[::1]:/a',
  'http://[::1]:8080/a',
  'http://[0:0:0:0:0:0:0:0]/a',
  'http://[1:0::0:1]/a',
  // Blanks and controls around and inside.
  '  http://example.com/a  ',
  '\u0000\u001f http://example.com/a \u0001',
  'ht\ttp://exa\nmple.com:80\r80/a',
  'http://example.com/a\u0000b',
  // No or bad scheme.
  'example.com/a',
  '://example.com/a',
  '1http://example.com/a',
  'ht^tp://example.com/a',
  '',
  'http',
];

const unsupported = [
  'file:///etc/passwd',
  'mailto:someone@example.com',
  'foo://example.com/a',
  'h-t.t+p://example.com/a',
  'http://exämple.com/a',
  'http://例え.jp/a',
  'http://ex%C3%A4mple.com/a',
];

function referee(input) {
  try {
    const url = new URL(input);
    url.hash = '';
    return { ok: true, href: url.href };
  } catch (e) {
    return { ok: false };
  }
}

// Seeded random edits of the supported inputs, with ASCII characters that matter to the parser.
// Edits that turn the scheme into one the client does not speak are marked unsupported.
function* mutations(count) {
  let state = 20240611;
  const next = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state >>> 8;
  };
  const alphabet = '/\\?#@:[].%0123456789abcdefxX \t+-';
  for (let i = 0; i < count; ++i) {
    let text = supported[next() % supported.length];
    for (let edits = 1 + (next() % 3); edits > 0; --edits) {
      const at = next() % (text.length + 1);
      const c = alphabet[next() % alphabet.length];
      text = next() % 2 === 0 ? text.slice(0, at) + c + text.slice(at)
                              : text.slice(0, at) + c + text.slice(at + 1);
    }
    yield text;
  }
}

const specialSchemes = ['http:', 'https:', 'ws:', 'wss:', 'ftp:'];

const cases = [];
for (const input of supported) cases.push({ input, ...referee(input) });
for (const input of unsupported) cases.push({ input, supported: false, ...referee(input) });
for (const input of mutations(1500)) {
  const result = referee(input);
  let scheme = null;
  try { scheme = new URL(input).protocol; } catch (e) { /* refused anyway */ }
  const known = scheme === null || specialSchemes.includes(scheme);
  cases.push(known ? { input, mutated: true, ...result }
                   : { input, mutated: true, supported: false, ...result });
}
process.stdout.write(JSON.stringify({
  generator: 'tests/tools/gen_url_cases.js',
  node: process.version,
  cases,
}, null, 1) + '\n');
