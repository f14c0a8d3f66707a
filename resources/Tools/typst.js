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

function parseCompileArguments(args) {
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
    if (options.files.length !== 2)
        fail(2, 'typst: 用法：typst compile --root 目录 [选项] 输入.typ 输出.pdf');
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
        return { bytes: fs.readFileSync(fd) };
    } catch (error) {
        return { refused: '无法读取文件：' + relative + '（' + error.code + '）' };
    } finally {
        fs.closeSync(fd);
    }
}

const kNotFound = /^file not found \(searched at (.+)\)$/;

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
    let realRoot;
    let source;
    try {
        realRoot = fs.realpathSync(root);
        source = fs.readFileSync(input);
    } catch (error) {
        fail(1, 'error: 无法读取 ' + input + '：' + error.message);
    }

    const { NodeCompiler } = loadCompiler();
    const fontPaths = options.fontPaths.filter((folder) => folder.trim() !== '');
    const virtualRoot = virtualRootOf(root);
    const compiler = NodeCompiler.create({ workspace: virtualRoot, fontArgs: [{ fontPaths }] });
    const main = path.join(virtualRoot, path.relative(root, document));
    compiler.mapShadow(main, source);
    // Each round hands over the files the last one asked for and did not find.
    const handedOver = new Set([main]);
    let result;
    let entries;
    for (;;) {
        result = compiler.compile({ mainFilePath: main });
        const error = result.takeError();
        entries = error ? diagnosticEntries(compiler, error) : [];
        const asked = [];
        for (const entry of entries) {
            const match = kNotFound.exec(String(entry.message));
            if (!match || !insideFolder(virtualRoot, match[1]) || handedOver.has(match[1]))
                continue;
            asked.push({ entry, file: match[1] });
        }
        if (asked.length === 0)
            break;
        let refused = false;
        for (const { entry, file } of asked) {
            const found = readProjectFile(realRoot, root, path.relative(virtualRoot, file));
            if (found.refused !== undefined) {
                entry.message = found.refused;
                refused = true;
                continue;
            }
            compiler.mapShadow(file, found.bytes);
            handedOver.add(file);
        }
        if (refused || handedOver.size > kMostFiles)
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
        fail(1, lines.join('\n'));
    }
    let pdf;
    try {
        pdf = compiler.pdf(result.result);
    } catch (exportError) {
        lines.push('error: ' + String(exportError && exportError.message ? exportError.message : exportError));
        fail(1, lines.join('\n'));
    }
    try {
        fs.writeFileSync(output, pdf);
    } catch (writeError) {
        lines.push('error: 无法写入 ' + output + '：' + writeError.message);
        fail(1, lines.join('\n'));
    }
    if (lines.length > 0)
        fs.writeSync(2, lines.join('\n') + '\n');
    process.exit(0);
}

const args = process.argv.slice(2);
if (args.length === 1 && (args[0] === '--version' || args[0] === '-V'))
    printVersion();
else if (args[0] === 'compile' || args[0] === 'c')
    compile(args.slice(1));
else
    fail(2, 'typst: 用法：typst --version | typst compile --root 目录 [选项] 输入.typ 输出.pdf');
