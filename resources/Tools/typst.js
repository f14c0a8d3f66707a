'use strict';
// Norvelle's typst command, started by the launcher `typst` beside this file.
//
//   typst --version
//       one line: "typst <Typst version> (typst.ts <package version>)"
//   typst compile --root DIR --format pdf --diagnostic-format short
//                 [--package-path DIR] [--package-cache-path DIR]
//                 [--font-path DIR]... [--document-path FILE] INPUT OUTPUT
//       compiles INPUT (which must lie inside --root) to the PDF OUTPUT.
//       --document-path names the document INPUT is a working copy of (also
//       inside --root): the source is compiled as if it stood there, so its
//       relative paths resolve from the document's folder. --font-path adds a
//       font folder (the machine's own fonts are always searched).
//       --package-path and --package-cache-path are accepted and ignored:
//       nothing is downloaded, and no package folder is read.
//   typst serve --root DIR [--font-path DIR]... [--package-path DIR] [--package-cache-path DIR]
//       a resident compiler for one project folder: one compiler kept for
//       every request, so Typst's own caches serve the next compile. It reads
//       one JSON object a line on standard input,
//         {"id": N, "document": FILE, "source": TEXT, "output": FILE}
//       compiles TEXT as if it stood at FILE (inside --root) to the PDF
//       OUTPUT, and answers each with one line on standard output,
//         {"id": N, "status": S, "diagnostics": TEXT}
//       S and TEXT being the exit status and the error output a compile
//       command would have given. Files handed over earlier are looked at
//       again before each compile and handed over anew when they changed.
//       It ends when its standard input does.
//
// The compiler reads no file by itself: it compiles in an empty virtual
// folder, and each file the source asks for (#include, #read, #image, …) is
// looked up below --root and handed over only when its real path (links
// resolved) lies inside the real --root and it is a regular file. Anything
// else is refused with an error, so a link inside the project can never
// bring a file from elsewhere into the PDF.
//
// Diagnostics go to standard error, one per line, as
// "path:line:column: error: message" (or "warning"), lines and columns
// counted from 1, paths relative to --root when they lie inside it. Exit
// status: 0 when the PDF was written, 1 when the source did not compile or
// the PDF could not be written, 2 for a wrong command line.

const fs = require('fs');
const path = require('path');

const packageFolder = path.resolve(__dirname, '..', '..', 'node_modules', '@myriaddreamin', 'typst-ts-node-compiler');

function fail(status, message) {
    fs.writeSync(2, message + '\n');
    process.exit(status);
}

function loadCompiler() {
    try {
        return require(packageFolder);
    } catch (error) {
        fail(1, '内置排版引擎的组件没有安装（找不到 ' + packageFolder + '）：请运行 scripts/run 或重新安装 Norvelle。\n' +
                String(error && error.message ? error.message : error));
    }
    return null;
}

function packageVersion() {
    try {
        return JSON.parse(fs.readFileSync(path.join(packageFolder, 'package.json'), 'utf8')).version || '?';
    } catch (error) {
        return '?';
    }
}

function printVersion() {
    const { NodeCompiler } = loadCompiler();
    // The version question reads no file; the script's own folder always exists.
    const compiler = NodeCompiler.create({ workspace: __dirname });
    const answer = compiler.query({ mainFileContent: '#metadata(str(sys.version)) <norvelle-version>' },
                                  { selector: '<norvelle-version>', field: 'value' });
    const version = Array.isArray(answer) && answer.length > 0 ? String(answer[0]) : '';
    if (!/^[0-9]+(\.[0-9]+){1,2}$/.test(version))
        fail(1, '内置排版引擎没有给出 Typst 版本。');
    fs.writeSync(1, 'typst ' + version + ' (typst.ts ' + packageVersion() + ')\n');
    process.exit(0);
}

function parseCompileArguments(args, fileCount = 2) {
    const options = { root: null, format: 'pdf', fontPaths: [], document: null, files: [] };
    const valued = new Set(['--root', '--format', '--diagnostic-format', '--package-path', '--package-cache-path',
                            '--font-path', '--document-path']);
    for (let i = 0; i < args.length; ++i) {
        let name = args[i];
        let value = null;
        if (name.startsWith('--') && name.includes('=')) {
            value = name.slice(name.indexOf('=') + 1);
            name = name.slice(0, name.indexOf('='));
        }
        if (!valued.has(name)) {
            if (name.startsWith('--'))
                fail(2, 'typst: 不认识的参数 ' + name);
            options.files.push(name);
            continue;
        }
        if (value === null) {
            if (i + 1 >= args.length)
                fail(2, 'typst: 参数 ' + name + ' 缺少取值');
            value = args[++i];
        }
        if (name === '--root')
            options.root = value;
        else if (name === '--format')
            options.format = value;
        else if (name === '--font-path')
            options.fontPaths.push(value);
        else if (name === '--document-path')
            options.document = value;
        else if (name === '--diagnostic-format' && value !== 'short' && value !== 'human')
            fail(2, 'typst: 不支持的诊断格式 ' + value);
        // --package-path and --package-cache-path: accepted, not used.
    }
    if (options.format !== 'pdf')
        fail(2, 'typst: 只能输出 pdf，不支持 ' + options.format);
    if (options.files.length !== fileCount)
        fail(2, fileCount === 2 ? 'typst: 用法：typst compile --root 目录 [选项] 输入.typ 输出.pdf'
                                : 'typst: 用法：typst serve --root 目录 [选项]');
    return options;
}

function insideFolder(folder, file) {
    const relative = path.relative(folder, file);
    return relative !== '' && !relative.startsWith('..' + path.sep) && relative !== '..' && !path.isAbsolute(relative);
}

function diagnosticEntries(compiler, error) {
    try {
        return compiler.fetchDiagnostics(error) || [];
    } catch (fetchError) {
        return error.shortDiagnostics || [];
    }
}

function diagnosticLines(entries, root) {
    return entries.map((entry) => {
        const severity = entry.severity === 1 || entry.severity === 'error' ? 'error' : 'warning';
        let where = '';
        if (entry.path) {
            where = insideFolder(root, entry.path) ? path.relative(root, entry.path) : entry.path;
            if (entry.range && entry.range.start)
                where += ':' + (entry.range.start.line + 1) + ':' + (entry.range.start.character + 1);
            where += ': ';
        }
        return where + severity + ': ' + String(entry.message);
    });
}

// The most files one compile may ask for, and the largest one it may read.
const kMostFiles = 2000;
const kLargestFile = 256 * 1024 * 1024;

// An empty folder name below `root` that does not exist: the compiler's
// workspace, so that it finds nothing on disk by itself.
function virtualRootOf(root) {
    for (;;) {
        const candidate = path.join(root, '.norvelle', 'typst', '.compile-root-' + process.pid + '-' +
                                    Math.random().toString(16).slice(2));
        if (!fs.existsSync(candidate))
            return candidate;
    }
}

// What tells a file's version apart: where it really is, which file, how long, when written.
function fileStamp(real, status) {
    return [real, status.dev, status.ino, status.size, status.mtimeMs, status.ctimeMs].join('|');
}

// The stamp the project file at `relative` has now, or null when it cannot be looked at.
function currentStamp(root, relative) {
    try {
        const real = fs.realpathSync(path.join(root, relative));
        return fileStamp(real, fs.statSync(real));
    } catch (error) {
        return null;
    }
}

// The bytes of the project file at `relative`, or the reason it is refused.
function readProjectFile(realRoot, root, relative) {
    const wanted = path.join(root, relative);
    let real;
    try {
        real = fs.realpathSync(wanted);
    } catch (error) {
        return { refused: '找不到文件：' + relative };
    }
    if (!insideFolder(realRoot, real))
        return { refused: '文件的真实位置在项目文件夹之外，已拒绝读取：' + relative };
    let fd;
    try {
        fd = fs.openSync(real, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
    } catch (error) {
        return { refused: '无法读取文件：' + relative + '（' + error.code + '）' };
    }
    try {
        const status = fs.fstatSync(fd);
        if (!status.isFile())
            return { refused: '不是普通文件，已拒绝读取：' + relative };
        if (status.size > kLargestFile)
            return { refused: '文件太大，已拒绝读取：' + relative };
        return { bytes: fs.readFileSync(fd), stamp: fileStamp(real, status) };
    } catch (error) {
        return { refused: '无法读取文件：' + relative + '（' + error.code + '）' };
    } finally {
        fs.closeSync(fd);
    }
}

const kNotFound = /^file not found \(searched at (.+)\)$/;

// A compiler for one project folder and the files handed to it so far.
function openSession(root, fontPaths) {
    const { NodeCompiler } = loadCompiler();
    const virtualRoot = virtualRootOf(root);
    return {
        root,
        realRoot: fs.realpathSync(root),
        virtualRoot,
        compiler: NodeCompiler.create({ workspace: virtualRoot, fontArgs: [{ fontPaths }] }),
        // virtual path → stamp of the project file handed over there
        handedOver: new Map(),
        main: null,
    };
}

// Files handed over by earlier compiles that changed since are handed over
// anew; one that is gone or now refused is taken back, so the compile asks
// for it again and gets the reason.
function refreshHandedFiles(session) {
    for (const [file, stamp] of Array.from(session.handedOver)) {
        const relative = path.relative(session.virtualRoot, file);
        if (currentStamp(session.root, relative) === stamp)
            continue;
        const found = readProjectFile(session.realRoot, session.root, relative);
        if (found.refused !== undefined) {
            session.compiler.unmapShadow(file);
            session.handedOver.delete(file);
            continue;
        }
        session.compiler.mapShadow(file, found.bytes);
        session.handedOver.set(file, found.stamp);
    }
}

// One compile of `source` as if it stood at `document`: the exit status a
// compile command gives, its diagnostic lines and, on success, the PDF.
function compileSource(session, document, source) {
    const { compiler, virtualRoot } = session;
    const main = path.join(virtualRoot, path.relative(session.root, document));
    if (session.main !== null && session.main !== main)
        compiler.unmapShadow(session.main);
    session.main = main;
    compiler.mapShadow(main, source);
    // Each round hands over the files the last one asked for and did not find.
    let result;
    let entries;
    for (;;) {
        result = compiler.compile({ mainFilePath: main });
        const error = result.takeError();
        entries = error ? diagnosticEntries(compiler, error) : [];
        const asked = [];
        for (const entry of entries) {
            const match = kNotFound.exec(String(entry.message));
            if (!match || !insideFolder(virtualRoot, match[1]) || match[1] === main || session.handedOver.has(match[1]))
                continue;
            asked.push({ entry, file: match[1] });
        }
        if (asked.length === 0)
            break;
        let refused = false;
        for (const { entry, file } of asked) {
            const found = readProjectFile(session.realRoot, session.root, path.relative(virtualRoot, file));
            if (found.refused !== undefined) {
                entry.message = found.refused;
                refused = true;
                continue;
            }
            compiler.mapShadow(file, found.bytes);
            session.handedOver.set(file, found.stamp);
        }
        if (refused || session.handedOver.size >= kMostFiles)
            break;
    }
    const lines = [];
    const warnings = result.takeWarnings();
    if (warnings)
        lines.push(...diagnosticLines(diagnosticEntries(compiler, warnings), virtualRoot));
    if (entries.length > 0 || !result.result) {
        lines.push(...diagnosticLines(entries, virtualRoot));
        if (lines.length === 0)
            lines.push('error: 编译失败');
        return { status: 1, lines };
    }
    try {
        return { status: 0, lines, pdf: compiler.pdf(result.result) };
    } catch (exportError) {
        lines.push('error: ' + String(exportError && exportError.message ? exportError.message : exportError));
        return { status: 1, lines };
    }
}

// Writes the PDF of a successful compile; a failed write turns it into a failure.
function writeOutput(outcome, output) {
    if (outcome.status !== 0)
        return outcome;
    try {
        fs.writeFileSync(output, outcome.pdf);
    } catch (writeError) {
        outcome.lines.push('error: 无法写入 ' + output + '：' + writeError.message);
        return { status: 1, lines: outcome.lines };
    }
    return outcome;
}

function compile(args) {
    const options = parseCompileArguments(args);
    const input = path.resolve(options.files[0]);
    const output = path.resolve(options.files[1]);
    const root = path.resolve(options.root === null ? path.dirname(input) : options.root);
    if (!insideFolder(root, input))
        fail(1, 'error: 源文件必须位于 --root 目录之内（' + input + '）');
    const document = options.document === null ? input : path.resolve(options.document);
    if (!insideFolder(root, document))
        fail(1, 'error: 文稿必须位于 --root 目录之内（' + document + '）');
    let session;
    let source;
    try {
        source = fs.readFileSync(input);
        fs.realpathSync(root);
    } catch (error) {
        fail(1, 'error: 无法读取 ' + input + '：' + error.message);
    }
    session = openSession(root, options.fontPaths.filter((folder) => folder.trim() !== ''));
    const outcome = writeOutput(compileSource(session, document, source), output);
    if (outcome.status !== 0)
        fail(outcome.status, outcome.lines.join('\n'));
    if (outcome.lines.length > 0)
        fs.writeSync(2, outcome.lines.join('\n') + '\n');
    process.exit(0);
}

// How many compiles a cached result may go unused before Typst forgets it:
// what the last edits reuse stays, the rest is given back (a longer age let
// the caches of a whole book grow by a book's layout per compile).
const kCacheAge = 3;

function answerRequest(session, line) {
    let request;
    try {
        request = JSON.parse(line);
    } catch (error) {
        return { id: null, status: 2, diagnostics: 'typst: 请求不是 JSON：' + error.message };
    }
    const id = request && Number.isInteger(request.id) ? request.id : null;
    if (!request || typeof request.document !== 'string' || typeof request.source !== 'string' ||
        typeof request.output !== 'string' || !path.isAbsolute(request.output))
        return { id, status: 2, diagnostics: 'typst: 请求缺少 document、source 或 output' };
    const document = path.resolve(request.document);
    if (!insideFolder(session.root, document))
        return { id, status: 1, diagnostics: 'error: 文稿必须位于 --root 目录之内（' + document + '）' };
    refreshHandedFiles(session);
    const outcome = writeOutput(compileSource(session, document, Buffer.from(request.source, 'utf8')),
                                path.resolve(request.output));
    session.compiler.evictCache(kCacheAge);
    return { id, status: outcome.status, diagnostics: outcome.lines.join('\n') };
}

function serve(args) {
    const options = parseCompileArguments(args, 0);
    if (options.root === null)
        fail(2, 'typst: 用法：typst serve --root 目录 [选项]');
    const root = path.resolve(options.root);
    let session;
    try {
        session = openSession(root, options.fontPaths.filter((folder) => folder.trim() !== ''));
    } catch (error) {
        fail(1, 'error: 无法打开 ' + root + '：' + error.message);
    }
    const lines = require('readline').createInterface({ input: process.stdin, crlfDelay: Infinity });
    lines.on('line', (line) => {
        if (line.trim() === '')
            return;
        let answer;
        try {
            answer = answerRequest(session, line);
        } catch (error) {
            answer = { id: null, status: 1, diagnostics: 'error: ' + String(error && error.message ? error.message : error) };
        }
        fs.writeSync(1, JSON.stringify(answer) + '\n');
    });
    lines.on('close', () => process.exit(0));
}

const args = process.argv.slice(2);
if (args.length === 1 && (args[0] === '--version' || args[0] === '-V'))
    printVersion();
else if (args[0] === 'compile' || args[0] === 'c')
    compile(args.slice(1));
else if (args[0] === 'serve')
    serve(args.slice(1));
else
    fail(2, 'typst: 用法：typst --version | typst compile --root 目录 [选项] 输入.typ 输出.pdf');
